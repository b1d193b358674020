// The event list of the calendar: the colour an event is drawn in, one
// entry per meeting when several calendars hold a copy, and the events of
// the offline store.

import { folderOwnerEmail, type CalendarEvent } from "../api";
import { isCaldavPath } from "../caldav/paths";
import type { Period } from "./period";

const TENTATIVE_COLOR = "#f59e0b";
const CANCELLED_COLOR = "#ef4444";

/** Tentative and cancelled events stand out; others take their calendar's colour. */
export function eventColor(event: Pick<CalendarEvent, "status">, calendarColor: string): string {
  if (event.status === "TENTATIVE") return TENTATIVE_COLOR;
  if (event.status === "CANCELLED") return CANCELLED_COLOR;
  return calendarColor;
}

const organizerEmail = (event: CalendarEvent) =>
  event.organizer?.contact?.replace(/^mailto:/i, "").toLowerCase();

/**
 * One entry per meeting: copies with the same uid and start are one meeting,
 * shown from the organizer's calendar when one of the copies lives there,
 * else from the first copy. Events without uid all stay.
 */
export function dedupeEvents(events: CalendarEvent[], ownEmail: string): CalendarEvent[] {
  const groups = new Map<string, CalendarEvent[]>();
  for (const event of events) {
    if (!event.uid) continue;
    const key = `${event.uid}\u0000${event.dtStart}`;
    const group = groups.get(key);
    if (group) group.push(event);
    else groups.set(key, [event]);
  }
  const winners = new Set<CalendarEvent>();
  for (const group of groups.values()) {
    const fromOrganizer =
      group.length > 1
        ? group.find((copy) => {
            const organizer = organizerEmail(copy);
            return (
              organizer &&
              folderOwnerEmail(copy.mailbox ?? "", ownEmail).toLowerCase() === organizer
            );
          })
        : undefined;
    winners.add(fromOrganizer ?? group[0]);
  }
  return events.filter((event) => !event.uid || winners.has(event));
}

/** The events of external calendars, which a server load leaves as they are. */
export const caldavEvents = (events: CalendarEvent[]): CalendarEvent[] =>
  events.filter((event) => isCaldavPath(event.mailbox));

const COMPACT_UTC = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z?$/;

/** A stored start: compact date and time (an optional "Z") as UTC, else any date text. */
export function storedStart(text: unknown): Date | null {
  if (typeof text !== "string") return null;
  const compact = COMPACT_UTC.exec(text);
  const time = compact
    ? Date.UTC(+compact[1], +compact[2] - 1, +compact[3], +compact[4], +compact[5], +compact[6])
    : new Date(text).getTime();
  return Number.isNaN(time) ? null : new Date(time);
}

export interface StoredItem {
  itemId?: string;
  parsedJson?: string | null;
}

/**
 * The events of the offline store's calendar items in the period: items
 * whose start cannot be read stay, items that cannot be read at all are
 * skipped. Each gets its calendar (`fallbackMailbox` when it names none).
 */
export function storedEvents(
  items: StoredItem[],
  period: Period,
  fallbackMailbox: string,
): CalendarEvent[] {
  const events: CalendarEvent[] = [];
  for (const item of items) {
    let event: unknown;
    try {
      event = JSON.parse(item.parsedJson ?? "");
    } catch {
      event = null;
    }
    if (!event || typeof event !== "object" || Array.isArray(event)) {
      console.warn("[Calendar] stored item", item.itemId, "is no event; skipped");
      continue;
    }
    const record = event as CalendarEvent;
    const start = storedStart(record.dtStart);
    if (start && (start < period.start || start > period.end)) continue;
    events.push({ ...record, mailbox: record.mailbox || fallbackMailbox });
  }
  return events;
}
