// Server elements into event records: the list entries of findEvents, the
// full event of a read with its attachments, and the item written back as
// XML text.

import { escapeXml, type ZENROElement } from "../../core/xml";
import { attr, children, readSize } from "../../mail/api/mimeTree";
import { formatZENRODate, parseCalendarDate } from "./dates";
import { parseRruleString } from "./ical";
import {
  ALARM_ACTION,
  ALARM_DESCRIPTION,
  DAYLONG_ATTR_VALUE,
  type CalendarAlarm,
  type CalendarAttachment,
  type CalendarAttendee,
  type CalendarEvent,
} from "./records";

const NO_TITLE = "(No title)";

const childText = (el: ZENROElement, ...tags: string[]): string | undefined => {
  for (const tag of tags) {
    const hit = children(el).find((c) => c._tagName === tag);
    if (hit) return hit._text ?? "";
  }
  return undefined;
};

const integer = (text: string | undefined): number | undefined => {
  const value = parseInt(text ?? "", 10);
  return Number.isNaN(value) ? undefined : value;
};

/** Child element first, then attribute; undefined when empty. */
const textOf = (el: ZENROElement, name: string) =>
  childText(el, name) || attr(el, name) || undefined;

/** One event element of a findEvents reply, read through the given handle. */
export function parseCalendarEvent(el: ZENROElement, calendar: string): CalendarEvent {
  const dateFrom = attr(el, "dateFrom");
  const timeFrom = attr(el, "timeFrom") ?? "";
  let dtStart = timeFrom;
  let dtEnd = attr(el, "timeTill") ?? timeFrom;
  if (dateFrom) {
    dtStart = dateFrom;
    dtEnd = attr(el, "dateTill") || dateFrom;
  } else if (!attr(el, "timeTill") && attr(el, "duration") !== undefined) {
    const seconds = Number(attr(el, "duration")) || 0;
    dtEnd = formatZENRODate(new Date(parseCalendarDate(timeFrom).getTime() + seconds * 1000));
  }
  const recurrence = attr(el, "recurrence");
  return {
    uid: attr(el, "itemUID") ?? "",
    itemUID: attr(el, "UID") ?? "",
    sequence: integer(attr(el, "sequence")) ?? 0,
    summary: textOf(el, "summary") ?? attr(el, "title") ?? NO_TITLE,
    description: textOf(el, "description"),
    location: textOf(el, "location"),
    dtStart,
    dtEnd,
    allDay: Boolean(dateFrom),
    busyStatus: attr(el, "busystatus")?.toUpperCase(),
    status: attr(el, "status"),
    userIsOrganizer: attr(el, "organizer") === "yes",
    recurrence: recurrence === "yes" || recurrence === "true" ? { frequency: "DAILY" } : undefined,
    recurrenceId: attr(el, "recurrenceId"),
    priority: integer(attr(el, "priority")),
    calendar,
  };
}

const withoutMailto = (text: string) => text.replace(/^mailto:/i, "");

function firstAlarm(vevent: ZENROElement): CalendarAlarm[] {
  const alarm = children(vevent).find((c) => c._tagName === "valarm");
  const trigger = alarm ? childText(alarm, "trigger") : undefined;
  if (!alarm || !trigger) return [];
  return [
    {
      action: childText(alarm, "action") || ALARM_ACTION,
      trigger,
      description: childText(alarm, "description") || ALARM_DESCRIPTION,
    },
  ];
}

/** The `vevent` element of a read as a full event. */
export function parseFullEvent(vevent: ZENROElement, calendar: string): CalendarEvent {
  const start = children(vevent).find((c) => c._tagName === "dtstart" || c._tagName === "dtStart");
  const organizer = children(vevent).find((c) => c._tagName === "organizer");
  const attendees: CalendarAttendee[] = children(vevent)
    .filter((c) => c._tagName === "attendee")
    .map((a) => ({
      email: withoutMailto(a._text ?? ""),
      name: attr(a, "CN"),
      role: attr(a, "ROLE"),
      partstat: attr(a, "PARTSTAT"),
      rsvp: attr(a, "RSVP") === "TRUE",
    }));
  const rule = childText(vevent, "rrule");
  return {
    uid: childText(vevent, "uid") ?? "",
    summary: childText(vevent, "summary"),
    description: childText(vevent, "description"),
    location: childText(vevent, "location"),
    dtStart: start?._text ?? "",
    dtEnd: childText(vevent, "dtend", "dtEnd") ?? "",
    allDay: start !== undefined && attr(start, "value") === DAYLONG_ATTR_VALUE,
    busyStatus: childText(vevent, "busystatus"),
    accessClass: childText(vevent, "class"),
    priority: integer(childText(vevent, "priority")),
    sequence: integer(childText(vevent, "sequence")),
    calendar,
    organizer: organizer && {
      name: attr(organizer, "CN"),
      contact: withoutMailto(organizer._text ?? ""),
    },
    attendees,
    alarms: firstAlarm(vevent),
    recurrence: rule ? parseRruleString(rule) : undefined,
    recurrenceId: childText(vevent, "recurrenceId"),
  };
}

/** The first element of the tag, depth first. */
export function findElement(el: ZENROElement, tag: string): ZENROElement | undefined {
  if (el._tagName === tag) return el;
  for (const child of children(el)) {
    const hit = findElement(child, tag);
    if (hit) return hit;
  }
  return undefined;
}

const NAME_ATTRS = ["disposition-filename", "type-name"];

function attachmentName(part: ZENROElement): string | undefined {
  const named = Object.keys(part).find((key) => NAME_ATTRS.includes(key.toLowerCase()));
  return (named && attr(part, named)) || attr(part, "filename") || attr(part, "name") || undefined;
}

/** The attachment parts of an item's element tree, in tree order. */
export function collectAttachments(el: ZENROElement): CalendarAttachment[] {
  const out: CalendarAttachment[] = [];
  const visit = (node: ZENROElement) => {
    if (node._tagName === "MIME") {
      const type = attr(node, "type") ?? "";
      const subType = attr(node, "subtype") ?? "";
      const name = attachmentName(node);
      const [lowType, lowSub] = [type.toLowerCase(), subType.toLowerCase()];
      const skipped =
        lowType === "multipart" ||
        (lowType === "text" && lowSub === "calendar") ||
        lowSub === "norva+xml" ||
        (lowType === "text" && !name);
      if (!skipped) {
        out.push({
          name: name ?? "attachment." + (subType || "bin"),
          size: readSize(attr(node, "estimatedSize")),
          type,
          subType,
          partId: attr(node, "partID") ?? "",
        });
      }
    }
    children(node).forEach(visit);
  };
  visit(el);
  return out;
}

/** An element record written back as XML text. */
export function serializeZENRONode(node: ZENROElement): string {
  let out = "<" + node._tagName;
  for (const [key, value] of Object.entries(node)) {
    if (!key.startsWith("_") && typeof value === "string") out += ` ${key}="${escapeXml(value)}"`;
  }
  const inner = node._children?.length
    ? node._children.map(serializeZENRONode).join("")
    : node._text
      ? escapeXml(node._text)
      : "";
  return inner ? `${out}>${inner}</${node._tagName}>` : out + "/>";
}
