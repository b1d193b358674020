// External calendars in the calendar store: discovery into the calendar list,
// the shown calendars and their colours, the events of the view's period,
// and event writes routed to the external account.

import { ref, watch } from "vue";
import { getErrorMessage } from "../../core/errors";
import { getPrefs } from "../../core/prefs";
import { useImapStore } from "../../mail/imap/store";
import type { CalendarEvent, CalendarFolder } from "../api/records";
import { useCalendarStore } from "../store";
import { viewPeriod, weekStartDay, widenPeriod } from "../store/period";
import {
  caldavEventToCalendarEvent,
  effectiveColor,
  eventToCaldavPayload,
  normalizeColor,
  utcIcal,
} from "./eventMapping";
import * as facade from "./facade";
import { caldavPath, isCaldavPath, parseCaldavPath, selectionKey } from "./paths";
import { useCaldavStore } from "./store";
import type { DavAccount } from "./types";

export const ENABLED_KEY = "norva-caldav-enabled";
export const COLORS_KEY = "norva-caldav-colors";

/** A calendar of an external account as the calendar view lists it. */
export interface DiscoveredCalendar {
  accountId: string;
  calId: string;
  name: string;
  /** The server's colour, normalised; empty when it gives none. */
  color: string;
  accountName: string;
}

export const discoveredCalendars = ref<DiscoveredCalendar[]>([]);

function readJson<T>(key: string): T | null {
  try {
    return JSON.parse(localStorage.getItem(key) ?? "null") as T | null;
  } catch {
    return null;
  }
}

const storedEnabled = () => {
  const saved = readJson<unknown>(ENABLED_KEY);
  return Array.isArray(saved) ? saved.filter((k): k is string => typeof k === "string") : null;
};
const storedColors = () => readJson<Record<string, string>>(COLORS_KEY) ?? {};
const keyOf = (c: DiscoveredCalendar) => selectionKey(c.accountId, c.calId);

export const isCaldavCalendarEnabled = (c: DiscoveredCalendar): boolean =>
  (storedEnabled() ?? []).includes(keyOf(c));

export const caldavCalendarColor = (c: DiscoveredCalendar): string =>
  effectiveColor(storedColors()[keyOf(c)], c.color);

const enabledCalendars = () => {
  const keys = new Set(storedEnabled() ?? []);
  return discoveredCalendars.value.filter((c) => keys.has(keyOf(c)));
};

/** The calendar list with one entry per discovered calendar in place of earlier ones. */
function mergeIntoCalendarList(): void {
  const calendar = useCalendarStore();
  const entries: CalendarFolder[] = discoveredCalendars.value.map((c) => ({
    path: caldavPath(c.accountId, c.calId),
    name: `${c.name} (${c.accountName})`,
    messages: 0,
    unseen: 0,
  }));
  calendar.availableCalendars = [
    ...calendar.availableCalendars.filter((f) => !isCaldavPath(f.path)),
    ...entries,
  ];
}

/**
 * Lists the calendars of every account with a CalDAV address; an account
 * that fails is skipped. The first calendars found are all shown.
 */
export async function discoverCaldavCalendars(): Promise<void> {
  const caldav = useCaldavStore();
  const accounts = useImapStore().accounts as DavAccount[];
  const found: DiscoveredCalendar[] = [];
  for (const account of accounts) {
    if (!account.caldav_url || !account.id) continue;
    try {
      const calendars = await facade.getCalendars(account.id);
      caldav.setCalendars(account.id, calendars);
      found.push(
        ...calendars.map((c) => ({
          accountId: account.id,
          calId: c.id,
          name: c.name,
          color: c.color ? normalizeColor(c.color) : "",
          accountName: account.name || account.email,
        })),
      );
    } catch (err) {
      console.warn("[caldav] calendars of", account.id, "not listed:", getErrorMessage(err));
    }
  }
  discoveredCalendars.value = found;
  mergeIntoCalendarList();
  // Once chosen (even none), the user's choice stands.
  if (storedEnabled() === null && found.length > 0)
    localStorage.setItem(ENABLED_KEY, JSON.stringify(found.map(keyOf)));
  await refreshCaldavEvents();
}

let running: Promise<void> | null = null;

/**
 * Reads the shown calendars' events of the view's period (a week more on each
 * side) and puts them in place of the store's external events. One at a time:
 * a call while one runs does nothing.
 */
export function refreshCaldavEvents(): Promise<void> {
  if (running) return running;
  running = refresh().finally(() => (running = null));
  return running;
}

/** After a write: the run under way read before it, so one more follows. */
async function refreshAfterWrite(): Promise<void> {
  await running;
  await refreshCaldavEvents();
}

async function refresh(): Promise<void> {
  const calendar = useCalendarStore();
  const caldav = useCaldavStore();
  const shown = viewPeriod(
    calendar.viewType,
    calendar.currentDate,
    weekStartDay(getPrefs().WeekStart),
  );
  const { start, end } = widenPeriod(shown);
  const [from, to] = [utcIcal(start), utcIcal(end)];
  const colors = storedColors();
  const loaded: CalendarEvent[] = [];
  const failed: string[] = [];
  for (const c of enabledCalendars()) {
    const path = caldavPath(c.accountId, c.calId);
    try {
      const events = await caldav.loadEvents(c.accountId, c.calId, from, to);
      const color = effectiveColor(colors[keyOf(c)], c.color);
      loaded.push(...events.map((e) => caldavEventToCalendarEvent(e, path, color)));
    } catch (err) {
      console.warn("[caldav] events of", path, "not read; they stay:", getErrorMessage(err));
      failed.push(path);
    }
  }
  const current = calendar.events;
  calendar.events = [
    ...current.filter((e) => !isCaldavPath(e.mailbox)),
    ...current.filter((e) => failed.includes(e.mailbox ?? "")),
    ...loaded,
  ];
}

export async function toggleCaldavCalendar(c: DiscoveredCalendar): Promise<void> {
  const keys = storedEnabled() ?? [];
  const key = keyOf(c);
  const next = keys.includes(key) ? keys.filter((k) => k !== key) : [...keys, key];
  localStorage.setItem(ENABLED_KEY, JSON.stringify(next));
  await refreshCaldavEvents();
}

export async function setCaldavCalendarColor(c: DiscoveredCalendar, color: string): Promise<void> {
  localStorage.setItem(COLORS_KEY, JSON.stringify({ ...storedColors(), [keyOf(c)]: color }));
  await refreshCaldavEvents();
}

// ---- event writes

/** Runs a write of an external event as the store runs its own. */
async function writing<T>(fallback: string, write: () => Promise<T>): Promise<T> {
  const calendar = useCalendarStore();
  calendar.error = null;
  try {
    return await write();
  } catch (err) {
    calendar.error = getErrorMessage(err, fallback);
    throw err;
  }
}

const installedOn = new WeakSet<object>();

/**
 * Puts event writes in place of the calendar store's own: an external
 * calendar's events go to its account, all others to the store's actions.
 */
export function installCaldavEventWrites(): void {
  const calendar = useCalendarStore();
  if (installedOn.has(calendar)) return;
  installedOn.add(calendar);
  const own = {
    createEvent: calendar.createEvent,
    updateEvent: calendar.updateEvent,
    deleteEvent: calendar.deleteEvent,
  };
  const listedCaldav = (uid: string) =>
    calendar.events.find((e) => e.uid === uid && isCaldavPath(e.mailbox))?.mailbox;

  calendar.createEvent = (event: CalendarEvent, mailbox?: string): Promise<string> => {
    const target = isCaldavPath(mailbox) ? parseCaldavPath(mailbox) : null;
    if (!target) return own.createEvent(event, mailbox);
    return writing("Failed to create event", async () => {
      const payload = eventToCaldavPayload(event, target.calendarId);
      const id = await facade.createEvent(target.accountId, target.calendarId, payload);
      await refreshAfterWrite();
      return id;
    });
  };

  calendar.updateEvent = (event: CalendarEvent, mailbox?: string): Promise<void> => {
    const path =
      event.mailbox || mailbox || calendar.events.find((e) => e.uid === event.uid)?.mailbox;
    const target = isCaldavPath(path) ? parseCaldavPath(path) : null;
    if (!target) return own.updateEvent(event, mailbox);
    return writing("Failed to update event", async () => {
      const payload = eventToCaldavPayload(event, target.calendarId);
      await facade.updateEvent(target.accountId, target.calendarId, event.uid, payload);
      await refreshAfterWrite();
    });
  };

  calendar.deleteEvent = (uid: string, sendCancellation = true, mailbox?: string) => {
    const path = isCaldavPath(mailbox) ? mailbox : listedCaldav(uid);
    const target = path ? parseCaldavPath(path) : null;
    if (!target) return own.deleteEvent(uid, sendCancellation, mailbox);
    return writing("Failed to delete event", async () => {
      await facade.deleteEvent(target.accountId, target.calendarId, uid);
      calendar.events = calendar.events.filter((e) => e.uid !== uid);
      if (calendar.selectedEvent?.uid === uid) calendar.selectedEvent = null;
      await refreshAfterWrite();
    });
  };
}

/**
 * What the calendar view starts when it mounts: discovery now and whenever
 * the accounts change, event writes, and refreshes that follow the view.
 */
export function watchCaldavCalendars(): () => void {
  const calendar = useCalendarStore();
  const imap = useImapStore();
  installCaldavEventWrites();
  const log = (err: unknown) => console.warn("[caldav]", getErrorMessage(err));
  const stops = [
    watch(
      () =>
        (imap.accounts as DavAccount[]).map((a) => `${a.id}\u0000${a.caldav_url ?? ""}`).join("\n"),
      () => void discoverCaldavCalendars().catch(log),
      { immediate: true },
    ),
    watch(
      () => [calendar.currentDate, calendar.viewType],
      () => void refreshCaldavEvents().catch(log),
    ),
    watch(
      () => calendar.events.length,
      () => {
        const hasCaldav = calendar.events.some((e) => isCaldavPath(e.mailbox));
        if (!hasCaldav && enabledCalendars().length > 0) void refreshCaldavEvents().catch(log);
      },
    ),
    watch(
      () => calendar.availableCalendars.length,
      () => {
        const listed = calendar.availableCalendars.some((f) => isCaldavPath(f.path));
        if (!listed && discoveredCalendars.value.length > 0) mergeIntoCalendarList();
      },
    ),
  ];
  return () => stops.forEach((stop) => stop());
}
