// External events both ways: the native record as the calendar's event
// record, and the event record as the native record a change sends.

import { formatZENRODate, parseCalendarDate } from "../api/dates";
import { parseRruleString } from "../api/ical";
import type { CalendarEvent, RecurrenceData } from "../api/records";
import type { CalDavEvent, EventAttachment } from "./types";

const DEFAULT_CALENDAR_COLOR = "#3b82f6";
const UTC_TIME = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/;

/**
 * "#" added when missing; #rrggbbaa cut to #rrggbb; #rgba spelt out with each
 * digit doubled; other forms pass unchanged.
 */
export function normalizeColor(color: string): string {
  const text = color.startsWith("#") ? color : "#" + color;
  if (text.length === 9) return text.slice(0, 7);
  if (text.length === 5) return "#" + [...text.slice(1)].map((d) => d + d).join("");
  return text;
}

/** The user's choice, else the server's colour (normalised), else the default blue. */
export function effectiveColor(
  override: string | undefined,
  serverColor: string | null | undefined,
): string {
  return override || (serverColor ? normalizeColor(serverColor) : DEFAULT_CALENDAR_COLOR);
}

/** An iCalendar time as local ZENRO text: dates stay, "Z" times are UTC instants. */
export function icalToLocal(text: string): string {
  if (!text.includes("T")) return text;
  const utc = UTC_TIME.exec(text);
  if (utc) {
    const [, y, mo, d, h, mi, s] = utc.map(Number);
    return formatZENRODate(new Date(Date.UTC(y, mo - 1, d, h, mi, s)));
  }
  return formatZENRODate(parseCalendarDate(text));
}

const pad = (value: number) => String(value).padStart(2, "0");

/** Local ZENRO text as UTC iCalendar text; dates and "Z" times stay. */
export function localToIcalUtc(text: string): string {
  if (!text.includes("T") || text.endsWith("Z")) return text;
  const date = parseCalendarDate(text);
  return (
    String(date.getUTCFullYear()).padStart(4, "0") +
    pad(date.getUTCMonth() + 1) +
    pad(date.getUTCDate()) +
    "T" +
    pad(date.getUTCHours()) +
    pad(date.getUTCMinutes()) +
    pad(date.getUTCSeconds()) +
    "Z"
  );
}

/** A Date as UTC iCalendar date-time text. */
export const utcIcal = (date: Date): string => localToIcalUtc(formatZENRODate(date));

const list = (values: ReadonlyArray<string | number> | undefined) =>
  values && values.length ? values.join(",") : undefined;

/**
 * A recurrence as RRULE text: a text passes unchanged, nothing is null. An
 * UNTIL that is a date alone gets no "Z": that would make the rule invalid.
 */
export function recurrenceToRRule(rule: RecurrenceData | string | null | undefined): string | null {
  if (typeof rule === "string") return rule;
  if (!rule?.frequency) return null;
  const until =
    rule.until &&
    (rule.until.includes("T") && !rule.until.endsWith("Z") ? rule.until + "Z" : rule.until);
  const fields: Array<[string, string | number | undefined]> = [
    ["FREQ", rule.frequency],
    ["INTERVAL", rule.interval !== undefined && rule.interval > 1 ? rule.interval : undefined],
    ["COUNT", rule.count],
    ["UNTIL", until],
    ["BYDAY", list(rule.byDay)],
    ["BYMONTHDAY", list(rule.byMonthDay)],
    ["BYMONTH", list(rule.byMonth)],
    ["BYSETPOS", list(rule.bySetPos)],
    ["WKST", rule.wkst],
  ];
  return fields
    .filter(([, value]) => value !== undefined && value !== "")
    .map(([key, value]) => `${key}=${value}`)
    .join(";");
}

/** Unfolded content lines of iCalendar text. */
const unfold = (text: string) => text.replace(/\r?\n[ \t]/g, "").split(/\r?\n/);

/**
 * The series rule of an event: its own, else (an expanded occurrence) the
 * RRULE line of its VEVENT; an instance with only a RECURRENCE-ID has none.
 */
export function seriesRule(event: Pick<CalDavEvent, "recurrence" | "ical_raw">): string | null {
  if (event.recurrence) return event.recurrence;
  for (const line of unfold(event.ical_raw ?? "")) {
    const match = /^RRULE(?:;[^:]*)?:(.*)$/i.exec(line);
    if (match) return match[1];
  }
  return null;
}

/** A native event as the calendar's event record under its reserved path. */
export function caldavEventToCalendarEvent(
  event: CalDavEvent,
  mailbox: string,
  calendarColor: string,
): CalendarEvent {
  const rule = seriesRule(event);
  return {
    uid: event.uid,
    summary: event.summary,
    description: event.description,
    location: event.location,
    dtStart: icalToLocal(event.start),
    dtEnd: icalToLocal(event.end),
    allDay: event.all_day,
    attendees: event.attendees.map((a) => ({ email: a.email, name: a.name })),
    ...(event.organizer
      ? { organizer: { name: event.organizer.name, contact: event.organizer.email } }
      : {}),
    ...(event.status ? { status: event.status } : {}),
    ...(rule ? { recurrence: parseRruleString(rule) } : {}),
    mailbox,
    color: event.color ? normalizeColor(event.color) : calendarColor,
    ...(event.attachments?.length ? { caldavAttachments: event.attachments } : {}),
  };
}

/** An attachment entry as the views may hand it over. */
interface LooseAttachment {
  filename?: string;
  name?: string;
  mime_type?: string;
  contentType?: string;
  type?: string;
  url?: string;
  inline_base64?: string;
  inlineBase64?: string;
  size?: number;
}

const attachmentPayload = (a: LooseAttachment): EventAttachment => ({
  filename: a.filename ?? a.name ?? "",
  mime_type: a.mime_type ?? a.contentType ?? a.type ?? "",
  url: a.url ?? "",
  inline_base64: a.inline_base64 ?? a.inlineBase64 ?? "",
  size: a.size ?? 0,
});

/** The event record as the native record of a create or update. */
export function eventToCaldavPayload(event: CalendarEvent, calendarId: string): CalDavEvent {
  // Organizers the views build may carry the address as `email`.
  const organizer: { name?: string; contact?: string; email?: string } | undefined =
    event.organizer;
  const attachments = (event.caldavAttachments ?? event.attachments) as
    LooseAttachment[] | undefined;
  return {
    uid: event.uid || "",
    calendar_id: calendarId,
    summary: event.summary ?? "",
    description: event.description ?? "",
    location: event.location ?? "",
    start: localToIcalUtc(event.dtStart),
    end: localToIcalUtc(event.dtEnd || event.dtStart),
    all_day: event.allDay,
    recurrence: recurrenceToRRule(event.recurrence),
    attendees: (event.attendees ?? []).map((a) => ({ name: a.name ?? "", email: a.email ?? "" })),
    organizer: organizer
      ? { name: organizer.name ?? "", email: organizer.contact || organizer.email || "" }
      : null,
    status: event.status ?? "",
    ...(attachments ? { attachments: attachments.map(attachmentPayload) } : {}),
    ical_raw: "",
  };
}
