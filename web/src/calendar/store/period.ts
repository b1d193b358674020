// The calendar's periods: what each view shows around the current date, the
// steps of the previous and next buttons, and the margin a load adds.

export type CalendarViewType = "month" | "week" | "day" | "agenda";

export interface Period {
  start: Date;
  end: Date;
}

/** Days fetched beyond each side of the shown period. */
export const LOAD_MARGIN_DAYS = 7;

const startOfDay = (date: Date) => new Date(date.getFullYear(), date.getMonth(), date.getDate());
const endOfDay = (date: Date) =>
  new Date(date.getFullYear(), date.getMonth(), date.getDate(), 23, 59, 59, 999);

/** The date moved by whole local days, at the same wall-clock time. */
export function addDays(date: Date, days: number): Date {
  const moved = new Date(date);
  moved.setDate(moved.getDate() + days);
  return moved;
}

/** The date moved by whole months; a day the target month lacks becomes its last day. */
export function addMonths(date: Date, months: number): Date {
  const target = new Date(date.getFullYear(), date.getMonth() + months, 1);
  const lastDay = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  const moved = new Date(date);
  moved.setFullYear(target.getFullYear(), target.getMonth(), Math.min(date.getDate(), lastDay));
  return moved;
}

/**
 * The period a view shows; weeks start on `weekStart` (0 Sunday … 6
 * Saturday), Sunday unless given.
 */
export function viewPeriod(viewType: CalendarViewType, current: Date, weekStart = 0): Period {
  const intoWeek = (date: Date) => (date.getDay() - weekStart + 7) % 7;
  if (viewType === "day") return { start: startOfDay(current), end: endOfDay(current) };
  if (viewType === "week") {
    const start = addDays(startOfDay(current), -intoWeek(current));
    return { start, end: endOfDay(addDays(start, 6)) };
  }
  const first = new Date(current.getFullYear(), current.getMonth(), 1);
  const last = new Date(current.getFullYear(), current.getMonth() + 1, 0);
  return {
    start: addDays(first, -intoWeek(first)),
    end: endOfDay(addDays(last, 6 - intoWeek(last))),
  };
}

const WEEK_DAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

/** The day a week starts on from the preference WeekStart; Sunday by default. */
export function weekStartDay(preference: unknown): number {
  const day = WEEK_DAYS.indexOf(
    String(preference ?? "")
      .slice(0, 3)
      .toLowerCase(),
  );
  return day < 0 ? 0 : day;
}

/** The period with the load margin on both sides. */
export function widenPeriod({ start, end }: Period, days = LOAD_MARGIN_DAYS): Period {
  return { start: addDays(start, -days), end: addDays(end, days) };
}

/** The current date one step back (-1) or ahead (1) in the view. */
export function stepDate(viewType: CalendarViewType, current: Date, direction: 1 | -1): Date {
  if (viewType === "week") return addDays(current, 7 * direction);
  if (viewType === "day") return addDays(current, direction);
  return addMonths(current, direction);
}

/** The local calendar day of a date, for comparing days. */
export const dayKey = (date: Date): string =>
  `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;

/**
 * The view the server preference CalendarView asks for; null when it names
 * none the calendar has.
 */
export function viewTypeFromPreference(value: unknown): CalendarViewType | null {
  const text = typeof value === "string" ? value.toLowerCase() : "";
  if (text.startsWith("day")) return "day";
  if (text.startsWith("week") || text.startsWith("workweek")) return "week";
  if (text.startsWith("month")) return "month";
  if (text.startsWith("agenda") || text.startsWith("list")) return "agenda";
  return null;
}
