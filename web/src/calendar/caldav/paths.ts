// The reserved folder paths under which external calendars and address books
// appear beside the server's own folders; they never reach the server.

export const CALDAV_PREFIX = "__caldav__/";
export const CARDDAV_PREFIX = "__carddav__/";

export const isCaldavPath = (path: string | null | undefined): path is string =>
  typeof path === "string" && path.startsWith(CALDAV_PREFIX);
export const isCarddavPath = (path: string | null | undefined): path is string =>
  typeof path === "string" && path.startsWith(CARDDAV_PREFIX);

/** The calendar id stays as the native side gives it: it may hold "/". */
export const caldavPath = (accountId: string, calendarId: string): string =>
  `${CALDAV_PREFIX}${accountId}/${calendarId}`;

/** Splits the rest of a reserved path at its first "/"; null without one. */
function splitPath(path: string, prefix: string): { accountId: string; rest: string } | null {
  if (!path.startsWith(prefix)) return null;
  const rest = path.slice(prefix.length);
  const slash = rest.indexOf("/");
  if (slash < 0) return null;
  return { accountId: rest.slice(0, slash), rest: rest.slice(slash + 1) };
}

export function parseCaldavPath(path: string): { accountId: string; calendarId: string } | null {
  const parts = splitPath(path, CALDAV_PREFIX);
  return parts && { accountId: parts.accountId, calendarId: parts.rest };
}

/** URL-safe base64 of the id's UTF-8 bytes, without padding. */
export function encId(id: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(id)) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export const carddavPath = (accountId: string, bookId: string): string =>
  `${CARDDAV_PREFIX}${accountId}/${encId(bookId)}`;

/** The account and encoded book id of a folder path; null when it is none. */
export function parseCarddavPath(path: string): { accountId: string; encoded: string } | null {
  const parts = splitPath(path, CARDDAV_PREFIX);
  return parts && { accountId: parts.accountId, encoded: parts.rest };
}

/** The key of a calendar in the user's selection and colour choices. */
export const selectionKey = (accountId: string, calendarId: string): string =>
  `${accountId}|${calendarId}`;
