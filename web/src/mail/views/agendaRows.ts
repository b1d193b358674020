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

/** A row with the end that decides which days it touches. */
export interface AgendaEntry extends AgendaRow {
  effectiveEnd: Date;
}

/** The events as rows, once for both days; events without a valid start are left out. */
export function agendaEntries(events: readonly CalendarEvent[]): AgendaEntry[] {
  const entries: AgendaEntry[] = [];
  for (const event of events) {
    const start = parseDate(event.dtStart);
    if (!start) continue;
    const end = parseDate(event.dtEnd) ?? start;
    const allDay =
      event.allDay || (isDateOnly(event.dtStart) && !!event.dtEnd && isDateOnly(event.dtEnd));
    // An all-day event ends at the midnight after its last day.
    const effectiveEnd = allDay && end > start ? new Date(end.getTime() - 1) : end;
    entries.push({ event, start, end, allDay, effectiveEnd });
  }
  return entries;
}

/** The entries that touch the window, sorted by start. */
export function entriesIn(entries: readonly AgendaEntry[], window: DayWindow): AgendaRow[] {
  return entries
    .filter((e) => e.start < window.end && e.effectiveEnd >= window.start)
    .sort((a, b) => a.start.getTime() - b.start.getTime());
}
