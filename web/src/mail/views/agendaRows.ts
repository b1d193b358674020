// The two days the sidebar agenda lists and the events that fall into each.
import { parseCalendarDate, type CalendarEvent } from "../../calendar/api";

export interface AgendaRow {
  event: CalendarEvent;
  start: Date;
  end: Date;
  allDay: boolean;
}

export interface DayWindow {
  start: Date;
  end: Date;
}

export const startOfDay = (at: Date): Date =>
  new Date(at.getFullYear(), at.getMonth(), at.getDate());

/** Local midnight `days` after the day of `anchor`. */
const midnightAfter = (anchor: Date, days: number): Date =>
  new Date(anchor.getFullYear(), anchor.getMonth(), anchor.getDate() + days);

/**
 * Today and tomorrow from the anchor day. Midnights are counted in calendar
 * days: a day of 23 or 25 hours still ends at the next local midnight.
 */
export function dayWindows(anchor: Date): { today: DayWindow; tomorrow: DayWindow } {
  const today = startOfDay(anchor);
  const tomorrow = midnightAfter(today, 1);
  return {
    today: { start: today, end: tomorrow },
    tomorrow: { start: tomorrow, end: midnightAfter(today, 2) },
  };
}

const isDateOnly = (text: string): boolean => !text.includes("T");

/** A date text as a Date, or null when it holds no date (the parser reads "" as now). */
function parseDate(text: string | undefined): Date | null {
  if (!text || !/\d/.test(text)) return null;
  const date = parseCalendarDate(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The events that touch the window, as rows sorted by start. */
export function agendaRows(events: readonly CalendarEvent[], window: DayWindow): AgendaRow[] {
  const rows: AgendaRow[] = [];
  for (const event of events) {
    const start = parseDate(event.dtStart);
    if (!start) continue;
    const end = parseDate(event.dtEnd) ?? start;
    const allDay =
      event.allDay || (isDateOnly(event.dtStart) && !!event.dtEnd && isDateOnly(event.dtEnd));
    // An all-day event ends at the midnight after its last day.
    const effectiveEnd = allDay && end > start ? new Date(end.getTime() - 1) : end;
    if (start < window.end && effectiveEnd >= window.start)
      rows.push({ event, start, end, allDay });
  }
  return rows.sort((a, b) => a.start.getTime() - b.start.getTime());
}
