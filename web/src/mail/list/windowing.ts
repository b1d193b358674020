// Only the rows near the visible window are rendered; two spacers stand in
// for the rest so the scroll bar keeps the whole list's height.

export type ListLayout = "compact" | "comfortable" | "twoline" | "spacious";

export const LAYOUTS: readonly ListLayout[] = ["compact", "comfortable", "twoline", "spacious"];

const ROW_HEIGHTS: Record<ListLayout, number> = {
  compact: 32,
  comfortable: 48,
  twoline: 56,
  spacious: 96,
};

/** Extra rows rendered above and below the window. */
export const OVERSCAN = 25;

export function toLayout(value: unknown): ListLayout {
  return LAYOUTS.includes(value as ListLayout) ? (value as ListLayout) : "comfortable";
}

export const rowHeight = (layout: ListLayout): number => ROW_HEIGHTS[layout];

export interface RowWindow {
  start: number;
  /** One past the last rendered row. */
  end: number;
  topSpace: number;
  bottomSpace: number;
}

export function rowWindow(
  total: number,
  scrollTop: number,
  height: number,
  rowPx: number,
): RowWindow {
  const first = Math.floor(Math.max(0, scrollTop) / rowPx);
  const count = Math.ceil(height / rowPx);
  const start = Math.min(total, Math.max(0, first - OVERSCAN));
  const end = Math.min(total, first + count + OVERSCAN);
  return { start, end, topSpace: start * rowPx, bottomSpace: (total - end) * rowPx };
}

/** The scroll position that just shows the row, or null when it is already in view. */
export function scrollToShow(
  index: number,
  scrollTop: number,
  height: number,
  rowPx: number,
): number | null {
  const top = index * rowPx;
  if (top < scrollTop) return top;
  if (top + rowPx > scrollTop + height) return top + rowPx - height;
  return null;
}
