// Finds the invitation or task request a message carries: a "text/calendar"
// part that the server delivers already read into an iCalendar element tree.

import type { ZENROElement } from "../../core/xml";
import { attr, childOf, isMimePart, readSize } from "./mimeTree";
import { serializeXmlNode } from "./xmlNode";

export interface CalendarPerson {
  name?: string;
  email: string;
}

export interface CalendarAttendee extends CalendarPerson {
  partstat?: string;
}

export interface ICalendarAttachmentPart {
  partId: string;
  name?: string;
  size: number;
}

export interface ICalendarRequest {
  type: "vevent" | "vtodo";
  method: "REQUEST" | "PUBLISH" | "REPLY";
  uid: string;
  summary: string;
  percentComplete?: number;
  priority: number;
  dtStart?: string;
  dtEnd?: string;
  due?: string;
  location?: string;
  status?: string;
  organizer?: CalendarPerson;
  attendees?: CalendarAttendee[];
  iCalendarXml: string;
  attachmentParts?: ICalendarAttachmentPart[];
}

const XCAL_NS = "urn:ietf:params:xml:ns:xcal";
const METHODS = new Set(["REQUEST", "PUBLISH", "REPLY"]);
const DEFAULT_PRIORITY = 5;

function person(el: ZENROElement): CalendarPerson {
  const out: CalendarPerson = { email: (el._text ?? "").replace(/^mailto:/i, "") };
  const name = attr(el, "CN");
  if (name) out.name = name;
  return out;
}

function readInteger(text: string | undefined): number | undefined {
  const value = parseInt(text ?? "", 10);
  return Number.isNaN(value) ? undefined : value;
}

function readComponent(
  component: ZENROElement,
  type: ICalendarRequest["type"],
  method: ICalendarRequest["method"],
): Omit<ICalendarRequest, "iCalendarXml"> | null {
  const texts = new Map<string, string>();
  let organizer: CalendarPerson | undefined;
  const attendees: CalendarAttendee[] = [];
  for (const child of component._children ?? []) {
    const tag = child._tagName;
    if (tag === "organizer") organizer = person(child);
    else if (tag === "attendee") {
      const attendee: CalendarAttendee = person(child);
      const partstat = attr(child, "PARTSTAT");
      if (partstat) attendee.partstat = partstat;
      attendees.push(attendee);
    } else texts.set(tag, child._text ?? "");
  }
  const uid = texts.get("uid") ?? "";
  const summary = texts.get("summary") ?? "";
  if (uid === "" && summary === "") return null;
  const request: Omit<ICalendarRequest, "iCalendarXml"> = {
    type,
    method,
    uid,
    summary,
    priority: readInteger(texts.get("priority")) ?? DEFAULT_PRIORITY,
  };
  const percent = readInteger(texts.get("percent-complete"));
  if (percent !== undefined) request.percentComplete = percent;
  const optional = [
    ["dtstart", "dtStart"],
    ["dtend", "dtEnd"],
    ["due", "due"],
    ["location", "location"],
    ["status", "status"],
  ] as const;
  for (const [tag, key] of optional) {
    const text = texts.get(tag);
    if (text) request[key] = text;
  }
  if (organizer) request.organizer = organizer;
  if (attendees.length) request.attendees = attendees;
  return request;
}

function fromCalendarPart(
  part: ZENROElement,
  parent: ZENROElement | null,
): ICalendarRequest | null {
  const iCalendar = childOf(part, "iCalendar");
  const vCalendar = iCalendar && childOf(iCalendar, "vCalendar");
  if (!iCalendar || !vCalendar) return null;
  const method = (attr(vCalendar, "method") ?? "").toUpperCase();
  if (!METHODS.has(method)) return null;
  const todo = childOf(vCalendar, "vtodo");
  const component = todo ?? childOf(vCalendar, "vevent");
  if (!component) return null;
  const read = readComponent(
    component,
    todo ? "vtodo" : "vevent",
    method as ICalendarRequest["method"],
  );
  if (!read) return null;
  // The copy carries the namespace; the reply's own element stays as it came.
  const withNamespace = attr(iCalendar, "xmlns") ? iCalendar : { ...iCalendar, xmlns: XCAL_NS };
  const request: ICalendarRequest = { ...read, iCalendarXml: serializeXmlNode(withNamespace) };
  if (parent && isMimePart(parent, "multipart")) {
    const parts = (parent._children ?? [])
      .filter(
        (sibling) => sibling !== part && sibling._tagName === "MIME" && attr(sibling, "partID"),
      )
      .map((sibling) => {
        const entry: ICalendarAttachmentPart = {
          partId: attr(sibling, "partID")!,
          size: readSize(attr(sibling, "estimatedSize")),
        };
        const name = attr(sibling, "Type-name");
        if (name) entry.name = name;
        return entry;
      });
    if (parts.length) request.attachmentParts = parts;
  }
  return request;
}

function search(el: ZENROElement, parent: ZENROElement | null): ICalendarRequest | null {
  if (isMimePart(el, "text", "calendar")) {
    const hit = fromCalendarPart(el, parent);
    if (hit) return hit;
  }
  for (const [key, value] of Object.entries(el)) {
    if (key.startsWith("_") || !value || typeof value !== "object") continue;
    const hit = search(value as unknown as ZENROElement, el);
    if (hit) return hit;
  }
  for (const child of el._children ?? []) {
    const hit = search(child, el);
    if (hit) return hit;
  }
  return null;
}

/** The first invitation or task request under the element, or null. */
export function extractICalendarRequest(element: ZENROElement): ICalendarRequest | null {
  return search(element, null);
}
