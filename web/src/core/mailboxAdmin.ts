// Mailbox administration on the server: create, remove, rename and empty,
// cached mailbox and subscription lists, and the standard mailboxes that
// every account gets after sign-in.

import { getZENROClient, type RequestParams, type ZENROResult } from "./client";
import { processMailboxNames } from "./engine";
import { getErrorMessage } from "./errors";
import { getPrefs } from "./prefs";

type ListParams = Record<string, string>;

const listCache = new Map<string, ZENROResult>();
const subListCache = new Map<string, ZENROResult>();

const STANDARD_MAILBOXES: ReadonlyArray<readonly [string, string, string | undefined]> = [
  ["DraftsBox", "Drafts", undefined],
  ["SentBox", "Sent Items", undefined],
  ["TrashBox", "Trash", undefined],
  ["CalendarBox", "Calendar", "IPF.Appointment"],
  ["ContactsBox", "Contacts", "IPF.Contact"],
  ["NotesBox", "Notes", "IPF.StickyNote"],
  ["TasksBox", "Tasks", "IPF.Task"],
];

/** The parameters in name order, so that the order of the caller's keys does not matter. */
function cacheKey(params: ListParams): string {
  return Object.keys(params)
    .sort()
    .map((name) => name + "=" + params[name])
    .join("|");
}

async function cachedList(
  cache: Map<string, ZENROResult>,
  op: string,
  params: ListParams,
): Promise<ZENROResult> {
  const key = cacheKey(params);
  const hit = cache.get(key);
  if (hit) return hit;
  const result = await getZENROClient().request(op, { ...params });
  cache.set(key, result);
  return result;
}

export function mailboxListCached(params: ListParams): Promise<ZENROResult> {
  return cachedList(listCache, "mailboxList", params);
}

export function mailboxSubListCached(params: ListParams = {}): Promise<ZENROResult> {
  return cachedList(subListCache, "mailboxSubList", params);
}

export function invalidateMailboxLayoutCaches(): void {
  listCache.clear();
  subListCache.clear();
}

let lastError = "";

/** The server's text for the latest change that failed ("" after a success). */
export function lastMailboxAdminError(): string {
  return lastError;
}

/** Sends a change; answers false (logged) instead of throwing. */
async function change(op: string, params: RequestParams, dropCaches: boolean): Promise<boolean> {
  try {
    await getZENROClient().request(op, params);
    if (dropCaches) invalidateMailboxLayoutCaches();
    lastError = "";
    return true;
  } catch (err) {
    console.error("[" + op + "] Error:", err);
    lastError = getErrorMessage(err, "");
    return false;
  }
}

export function mailboxCreate(mailbox: string, mailboxClass?: string): Promise<boolean> {
  return change("mailboxCreate", { mailbox, mailboxClass }, true);
}

export function mailboxRemove(mailbox: string, withChildren = false): Promise<boolean> {
  return change("mailboxRemove", { mailbox, withChildren: withChildren ? "yes" : undefined }, true);
}

export function mailboxRename(mailbox: string, newMailbox: string): Promise<boolean> {
  return change("mailboxRename", { mailbox, newMailbox }, true);
}

export function emptyMailbox(mailbox?: string): Promise<boolean> {
  const trash = getPrefs().TrashBox;
  const target = mailbox || (typeof trash === "string" && trash) || "Trash";
  return change("emptyMailbox", { mailbox: target }, false);
}

/** Creates, in table order, each standard mailbox the account lacks. */
export async function ensureStandardMailboxes(): Promise<void> {
  const { data } = await mailboxListCached({ filter: "%", pureFolder: "yes" });
  const existing = new Set(JSON.parse(processMailboxNames(JSON.stringify(data))) as string[]);
  const prefs = getPrefs();
  for (const [pref, fallback, mailboxClass] of STANDARD_MAILBOXES) {
    const configured = prefs[pref];
    const name = (typeof configured === "string" && configured) || fallback;
    if (existing.has(name)) continue;
    try {
      await getZENROClient().request("mailboxCreate", { mailbox: name, mailboxClass });
    } catch (err) {
      console.error("[ensureStandardMailboxes] Failed to create", name, err);
    }
  }
}

for (const event of ["norva-zenro-session-unrecoverable", "norva-zenro-logout"]) {
  window.addEventListener(event, invalidateMailboxLayoutCaches);
}
