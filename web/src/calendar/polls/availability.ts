// When the user and other participants are busy: the user's own calendars
// read event by event, other users through their free/busy times.
import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import type { ZENROElement } from "../../core/xml";
import { attr, children } from "../../mail/api/mimeTree";
import { formatZENRODate } from "../api/dates";

export interface BusyInterval {
  start: number;
  end: number;
  tentative: boolean;
  title: string;
}

export interface AllDayEntry {
  date: string;
  title: string;
  busy: boolean;
}

const DAY_S = 86400;
const NOT_OPEN = /not been opened|not open/i;
const TIME_FORM = /^(\d{4})-?(\d{2})-?(\d{2})(?:T(\d{2}):?(\d{2})(?::?(\d{2}))?)?(Z?)$/;

/** A calendar time: YYYYMMDD with an optional THHMM[SS] part, UTC with "Z", else local. */
export function parseAvailabilityTime(text: string): number {
  const m = TIME_FORM.exec(text.trim());
  if (!m) return new Date(text).getTime();
  const parts = [+m[1], +m[2] - 1, +m[3], +(m[4] ?? 0), +(m[5] ?? 0), +(m[6] ?? 0)] as const;
  return m[7] ? Date.UTC(...parts) : new Date(...parts).getTime();
}

const pad = (n: number) => String(n).padStart(2, "0");
const dayText = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

function eventsIn(el: ZENROElement): ZENROElement[] {
  return [...(el._tagName === "event" ? [el] : []), ...children(el).flatMap(eventsIn)];
}

async function findCalendarEvents(calendar: string, from: Date, to: Date) {
  const client = getZENROClient();
  const ask = () =>
    client.request("findEvents", {
      calendar,
      timeFrom: formatZENRODate(from),
      timeTill: formatZENRODate(to),
    });
  try {
    return (await ask()).data;
  } catch (err) {
    if (!NOT_OPEN.test(getErrorMessage(err))) throw err;
    // The server names the calendar by its path, so the path serves as the handle.
    await client.request("calendarOpen", { mailbox: calendar, calendar });
    return (await ask()).data;
  }
}

export async function loadOwnAvailability(
  calendars: string[],
  from: Date,
  to: Date,
): Promise<{ busy: BusyInterval[]; allDay: AllDayEntry[] }> {
  const busy: BusyInterval[] = [];
  const allDay: AllDayEntry[] = [];
  const seen = new Set<string>();
  for (const calendar of calendars) {
    let data: ZENROElement[];
    try {
      data = await findCalendarEvents(calendar, from, to);
    } catch (err) {
      console.warn("[Polls] calendar", calendar, "skipped:", getErrorMessage(err));
      continue;
    }
    for (const event of data.flatMap(eventsIn)) {
      const status = (attr(event, "busystatus") ?? "BUSY").toUpperCase();
      const summary = children(event).find((c) => c._tagName === "summary")?._text;
      const title = summary || attr(event, "summary") || "(No title)";
      const duration = Number(attr(event, "duration")) || 0;
      const uid = attr(event, "itemUID") ?? attr(event, "UID") ?? "";
      const dateFrom = attr(event, "dateFrom");
      const timeFrom = attr(event, "timeFrom");
      if (dateFrom) {
        const first = new Date(parseAvailabilityTime(dateFrom));
        const days = Math.max(1, Math.round(duration / DAY_S));
        for (let i = 0; i < days; i++) {
          const date = dayText(
            new Date(first.getFullYear(), first.getMonth(), first.getDate() + i),
          );
          const key = `${uid}|${date}`;
          if (seen.has(key)) continue;
          seen.add(key);
          allDay.push({ date, title, busy: status === "BUSY" || status === "OOF" });
        }
      } else if (timeFrom && status !== "FREE") {
        const start = parseAvailabilityTime(timeFrom);
        const key = `${uid}@${start}`;
        if (Number.isNaN(start) || seen.has(key)) continue;
        seen.add(key);
        const till = attr(event, "timeTill");
        const end = till ? parseAvailabilityTime(till) : start + duration * 1000;
        busy.push({
          start,
          end: Math.max(Number.isNaN(end) ? start : end, start + 60000),
          tentative: status === "TENTATIVE",
          title,
        });
      }
    }
  }
  return { busy, allDay };
}

function elementsNamed(el: ZENROElement, tags: string[]): ZENROElement[] {
  const own = tags.includes(el._tagName) ? [el] : [];
  return [...own, ...children(el).flatMap((c) => elementsNamed(c, tags))];
}

/** Another user's busy times; null when the server keeps no calendar for them or the read fails. */
export async function loadFreeBusy(
  user: string,
  from: Date,
  to: Date,
): Promise<BusyInterval[] | null> {
  try {
    const { data } = await getZENROClient().request("freeBusyRead", {
      userName: user,
      timeFrom: formatZENRODate(from),
      timeTill: formatZENRODate(to),
    });
    if (!data.some((el) => elementsNamed(el, ["freeBusyData", "vfreebusy"]).length)) return null;
    const intervals: BusyInterval[] = [];
    for (const fb of data.flatMap((el) => elementsNamed(el, ["freebusy"]))) {
      const type = (attr(fb, "fbtype") ?? attr(fb, "FBTYPE") ?? "BUSY").toUpperCase();
      if (type === "FREE") continue;
      const start = parseAvailabilityTime(attr(fb, "dtstart") ?? attr(fb, "dtStart") ?? "");
      const end = parseAvailabilityTime(attr(fb, "dtend") ?? attr(fb, "dtEnd") ?? "");
      if (Number.isNaN(start) || Number.isNaN(end) || end <= start) continue;
      intervals.push({ start, end, tentative: type === "BUSY-TENTATIVE", title: "" });
    }
    return intervals;
  } catch {
    return null;
  }
}

const FREEBUSY_KEY = "norva-freebusy-calendars";

function includedPaths(): string[] | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(FREEBUSY_KEY) ?? "null");
    return Array.isArray(value) ? value.filter((p): p is string => typeof p === "string") : null;
  } catch {
    return null;
  }
}

/** Whether a calendar's events count as busy time; without a choice, all of them do. */
export function isFreeBusyIncluded(path: string, allPaths: string[]): boolean {
  return (includedPaths() ?? allPaths).includes(path);
}

export function toggleFreeBusy(path: string, allPaths: string[]): void {
  const current = includedPaths() ?? allPaths;
  const next = current.includes(path) ? current.filter((p) => p !== path) : [...current, path];
  localStorage.setItem(FREEBUSY_KEY, JSON.stringify(next));
}
