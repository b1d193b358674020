// Builds the xCal item the server stores, and recurrence rules as text.

import { escapeXml } from "../../core/xml";
import {
  ALARM_ACTION,
  ALARM_DESCRIPTION,
  ATTENDEE_ROLE,
  BUSY_STATUS,
  DAYLONG_ATTR_VALUE,
  type CalendarEvent,
  type RecurrenceData,
} from "./records";

const XCAL_NS = "urn:ietf:params:xml:ns:xcal";

/**
 * One element with an empty namespace. Every value is escaped: most of them
 * come from received invitations and must not add elements to the item.
 */
function el(tag: string, text: string, attrs: Record<string, string> = {}): string {
  let out = `<${tag} xmlns=""`;
  for (const [name, value] of Object.entries(attrs)) out += ` ${name}="${escapeXml(value)}"`;
  return `${out}>${escapeXml(text)}</${tag}>`;
}

const plain = (tag: string, text: string) => `<${tag}>${escapeXml(text)}</${tag}>`;

export function buildICalXml(event: CalendarEvent): string {
  const parts: string[] = [];
  const { organizer } = event;
  if (organizer) {
    parts.push(el("organizer", organizer.contact, organizer.name ? { CN: organizer.name } : {}));
  }
  parts.push(el("summary", event.summary ?? ""));
  if (event.location) parts.push(el("location", event.location));
  if (event.description) parts.push(el("description", event.description));
  parts.push(el("busystatus", event.busyStatus || BUSY_STATUS.BUSY));
  if (event.accessClass) parts.push(el("class", event.accessClass));
  parts.push(el("sequence", String((event.sequence ?? -1) + 1)));
  if (event.priority !== undefined) parts.push(el("priority", String(event.priority)));
  const day: Record<string, string> = event.allDay ? { value: DAYLONG_ATTR_VALUE } : {};
  const cut = (text: string) => (event.allDay ? text.slice(0, 8) : text);
  parts.push(el("dtstart", cut(event.dtStart), day));
  parts.push(el("dtend", cut(event.dtEnd), day));
  const rule = buildRruleString(event.recurrence);
  if (rule) parts.push(el("rrule", rule));
  if (event.recurrenceId) parts.push(el("recurrenceId", cut(event.recurrenceId), day));
  for (const alarm of event.alarms ?? []) {
    const inner =
      plain("action", alarm.action || ALARM_ACTION) +
      plain("trigger", alarm.trigger) +
      plain("description", alarm.description || ALARM_DESCRIPTION);
    parts.push(`<valarm xmlns="">${inner}</valarm>`);
  }
  for (const attendee of event.attendees ?? []) {
    parts.push(
      el("attendee", "MAILTO:" + attendee.email, {
        CN: attendee.name || attendee.email,
        ROLE: attendee.role || ATTENDEE_ROLE.REQUIRED,
        RSVP: attendee.rsvp === false ? "FALSE" : "TRUE",
        PARTSTAT: attendee.partstat || "NEEDS-ACTION",
      }),
    );
  }
  parts.push(el("uid", event.uid));
  return (
    `<iCalendar xmlns="${XCAL_NS}"><vCalendar method="PUBLISH">` +
    `<vevent organizer="yes">${parts.join("")}</vevent></vCalendar></iCalendar>`
  );
}

const list = (values: ReadonlyArray<string | number> | undefined) =>
  values && values.length ? values.join(",") : "";

export function buildRruleString(rule: RecurrenceData | undefined): string {
  if (!rule?.frequency) return "";
  const fields: Array<[string, string | number | undefined]> = [
    ["COUNT", rule.count],
    ["UNTIL", rule.until],
    ["INTERVAL", rule.interval === 1 ? undefined : rule.interval],
    ["BYDAY", list(rule.byDay)],
    ["BYMONTHDAY", list(rule.byMonthDay)],
    ["BYMONTH", list(rule.byMonth)],
    ["WKST", rule.wkst],
    ["BYSETPOS", list(rule.bySetPos)],
  ];
  let out = "FREQ=" + rule.frequency;
  for (const [key, value] of fields) {
    if (value !== undefined && value !== "") out += `;${key}=${value}`;
  }
  return out;
}

const integers = (text: string) =>
  text
    .split(",")
    .map((piece) => parseInt(piece, 10))
    .filter((n) => !Number.isNaN(n));

export function parseRruleString(text: string): RecurrenceData {
  const rule: RecurrenceData = { frequency: "DAILY" };
  for (const pair of (text ?? "").split(";")) {
    const [rawKey, value = ""] = pair.split("=");
    switch (rawKey.trim().toUpperCase()) {
      case "FREQ":
        rule.frequency = value;
        break;
      case "COUNT":
        rule.count = integers(value)[0];
        break;
      case "UNTIL":
        rule.until = value;
        break;
      case "INTERVAL":
        rule.interval = integers(value)[0];
        break;
      case "BYDAY":
        rule.byDay = value.split(",");
        break;
      case "BYMONTHDAY":
        rule.byMonthDay = integers(value);
        break;
      case "BYMONTH":
        rule.byMonth = integers(value);
        break;
      case "BYSETPOS":
        rule.bySetPos = integers(value);
        break;
      case "WKST":
        rule.wkst = value;
        break;
    }
  }
  return rule;
}
