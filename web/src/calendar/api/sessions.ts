// Calendar handles: one open handle per calendar, shared by every caller,
// reopened when the server forgot it.

import { getZENROClient } from "../../core/client";
import { registerCleanup } from "../../core/cleanup";
import { getErrorMessage } from "../../core/errors";

export interface CalendarSession {
  session: string;
  mailbox: string;
}

const REOPEN_DELAY_MS = 50;
const STALE_TEXT = "has not been opened";

const sessions = new Map<string, CalendarSession>();
const opening = new Map<string, Promise<string>>();
let counter = 0;

const isAlreadyOpened = (text: string) => text.includes("already") && text.includes("opened");

async function open(mailbox: string): Promise<string> {
  counter += 1;
  const handle = `${mailbox}-CM-${counter}`;
  const client = getZENROClient();
  const params = { mailbox, calendar: handle, encrypted: "false" };
  try {
    await client.request("calendarOpen", params);
  } catch (err) {
    if (!isAlreadyOpened(getErrorMessage(err))) throw err;
    await client.request("calendarClose", { calendar: handle }).catch(() => undefined);
    await new Promise((resolve) => setTimeout(resolve, REOPEN_DELAY_MS));
    await client.request("calendarOpen", params);
  }
  sessions.set(mailbox, { session: handle, mailbox });
  return handle;
}

/** The calendar's handle, opened on first use (forceNew drops the cached one). */
export function getCalendarSession(mailbox: string, forceNew = false): Promise<string> {
  if (forceNew) sessions.delete(mailbox);
  const cached = sessions.get(mailbox);
  if (cached) return Promise.resolve(cached.session);
  // Callers that ask at once share one open.
  let pending = opening.get(mailbox);
  if (!pending) {
    pending = open(mailbox).finally(() => opening.delete(mailbox));
    opening.set(mailbox, pending);
  }
  return pending;
}

export function invalidateSession(mailbox: string): void {
  sessions.delete(mailbox);
}

export async function calendarClose(mailbox: string): Promise<void> {
  const entry = sessions.get(mailbox);
  if (!entry) return;
  sessions.delete(mailbox);
  await getZENROClient().request("calendarClose", { calendar: entry.session });
}

export async function closeAllCalendars(): Promise<void> {
  for (const mailbox of [...sessions.keys()]) {
    await calendarClose(mailbox).catch((err) =>
      console.warn("[Calendar] closing", mailbox, "failed:", getErrorMessage(err)),
    );
  }
}

export function clearCalendarSessions(): void {
  sessions.clear();
  opening.clear();
  counter = 0;
}

export function getOpenCalendars(): Map<string, CalendarSession> {
  return new Map([...sessions].map(([mailbox, entry]) => [mailbox, { ...entry }]));
}

/**
 * Runs a request on the calendar's handle; a handle the server no longer
 * knows is replaced and the request repeated once.
 */
export async function withCalendarSession<T>(
  mailbox: string,
  run: (handle: string) => Promise<T>,
): Promise<T> {
  const handle = await getCalendarSession(mailbox);
  try {
    return await run(handle);
  } catch (err) {
    if (!getErrorMessage(err).includes(STALE_TEXT)) throw err;
    invalidateSession(mailbox);
    return run(await getCalendarSession(mailbox));
  }
}

registerCleanup("calendarSessions", clearCalendarSessions);
