// A pop-up menu placed at a point, moved back inside the window with a margin.
const MARGIN = 4;

export function clampMenuPosition(
  x: number,
  y: number,
  width: number,
  height: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  const left = Math.min(x, viewportWidth - width - MARGIN);
  const top = Math.min(y, viewportHeight - height - MARGIN);
  return { left: Math.max(0, left), top: Math.max(0, top) };
}
