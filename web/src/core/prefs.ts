// The user's server preferences: read after sign-in, merged over built-in
// defaults, kept in a local snapshot for offline start-up and re-read when
// the server announces a change; plus the per-mailbox sort table and a small
// local-only preference map.

import { getZENROClient, peekZENROClient } from "./client";
import { registerCleanup } from "./cleanup";
import { processDirectoryBooks, processPrefsResponse } from "./engine";
import { escapeXmlText, type ZENROElement } from "./xml";

/** Preference name → value; texts, except the few that the engine keeps whole. */
export type PrefsMap = Record<string, unknown>;

export interface MailboxSort {
  field: string;
  /** "asc" or "desc". */
  order: string;
}

export type MailboxType =
  "inbox" | "drafts" | "sent" | "trash" | "junk" | "archive" | "outbox" | "folder";

export interface Signature {
  name: string;
  text: string;
}

export const DEFAULT_PREFS: Readonly<Record<string, string>> = Object.freeze({
  DraftsBox: "Drafts",
  SentBox: "Sent Items",
  TrashBox: "Trash",
  JunkBox: "Junk",
  ArchiveBox: "Archive",
  OutboxDisplay: "Outbox",
  ContactsBox: "Contacts",
  CalendarBox: "Calendar",
  TasksBox: "Tasks",
  NotesBox: "Notes",
  Language: "",
  Signature: "",
  InboxDisplay: "",
  FoldersPageSize: "50",
  MarkAsReadTimeout: "",
  UseHTMLCompose: "YES",
  AutoSavePeriod: "60",
  AutoNotifyWhenRead: "NO",
  AutoNotifyWhenDelivered: "NO",
  ForwardMessagesInline: "NO",
  SignatureOnTop: "YES",
  NorvaSignatures: "[]",
  NorvaDefaultSignature: "",
  NorvaSignatureByIdentity: "{}",
  NorvaPresence: "",
  CanonicalPresence: "",
  RealName: "",
  AccountName: "",
  NorvaContactsCardPrefs: "",
  EnableDomainBooks: "YES",
  DirectoryBooks: "",
  RecentAddressesDataset: "YES",
  CollaboraUrl: "",
  WopiBridgeUrl: "",
  WopiGatewayEnabled: "",
});

const SNAPSHOT_PREFIX = "norva-offline-prefs-";
const SNAPSHOT_LAST = "norva-offline-prefs-last";
const SNAPSHOT_NO_USER = "norva-offline-prefs";
const LOCAL_PREFS_KEY = "norva-local-prefs";
const LOCAL_DEFAULTS = { emailListLayout: "comfortable" };

let cache: PrefsMap | null = null;
let loaded = false;
let sorts: Record<string, MailboxSort> = {};
let listenerInstalled = false;

const defaults = (): PrefsMap => ({ ...DEFAULT_PREFS });

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function sessionUser(): string {
  try {
    return sessionStorage.getItem("norva-wopi-u") ?? "";
  } catch {
    return "";
  }
}

function writeSnapshots(map: PrefsMap, user: string): void {
  const json = JSON.stringify(map);
  localStorage.setItem(user ? SNAPSHOT_PREFIX + user : SNAPSHOT_NO_USER, json);
  localStorage.setItem(SNAPSHOT_LAST, json);
}

function canonicalPresence(data: ZENROElement[]): string | undefined {
  const root = data.find((e) => e._tagName === "prefs") ?? data[0];
  const presence = root?._children?.find((c) => c._tagName === "presence");
  const entry = presence?._children?.find((c) => c._tagName === "subKey" && c.key === "presence");
  return entry?._text;
}

// ---- loading and cache

export async function readPrefs(): Promise<PrefsMap> {
  const client = getZENROClient();
  const { data } = await client.request("prefsRead");
  const answer = JSON.parse(processPrefsResponse(JSON.stringify(data))) as {
    prefs?: PrefsMap;
    mailboxesSort?: Record<string, MailboxSort>;
  };
  const map: PrefsMap = { ...defaults(), ...(answer.prefs ?? {}) };
  sorts = { ...(answer.mailboxesSort ?? {}) };
  const signatures = text(map.NorvaSignatures);
  if ((signatures === "" || signatures === "[]") && text(map.QuarnSignatures)) {
    map.NorvaSignatures = map.QuarnSignatures;
  }
  if (!text(map.NorvaContactsCardPrefs) && text(map.QuarnContactsCardPrefs)) {
    map.NorvaContactsCardPrefs = map.QuarnContactsCardPrefs;
  }
  try {
    const presence = canonicalPresence(data);
    if (presence !== undefined) map.CanonicalPresence = presence;
  } catch (err) {
    console.warn("[prefs] canonical presence unreadable:", err);
  }
  cache = map;
  loaded = true;
  try {
    writeSnapshots(map, client.getUserName() || sessionUser());
  } catch (err) {
    console.warn("[prefs] snapshot failed:", err);
  }
  installPrefsSnapshotter();
  return map;
}

/** Re-reads the preferences whenever the server says they changed (once per page). */
export function installPrefsSnapshotter(): void {
  if (listenerInstalled) return;
  const client = peekZENROClient();
  if (!client) return;
  listenerInstalled = true;
  client.onAsync("prefsModified", () => {
    readPrefs().catch(() => undefined);
  });
}

function hydrate(): PrefsMap | null {
  try {
    let user = sessionUser();
    if (!user) user = localStorage.getItem("norva-offline-last-user") ?? "";
    const key = user ? SNAPSHOT_PREFIX + user : SNAPSHOT_LAST;
    const raw = localStorage.getItem(key) || localStorage.getItem(SNAPSHOT_LAST);
    if (!raw) return null;
    const stored: unknown = JSON.parse(raw);
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return null;
    return { ...defaults(), ...(stored as PrefsMap) };
  } catch (err) {
    console.warn("[getPrefs] snapshot unreadable:", err);
    return null;
  }
}

export function getPrefs(): PrefsMap {
  if (cache) return cache;
  const hydrated = hydrate();
  if (hydrated) {
    cache = hydrated;
    loaded = true;
    return cache;
  }
  console.log("[getPrefs] Prefs not loaded yet, using defaults");
  return defaults();
}

/** Changes one cached preference (the caller stores it on the server itself). */
export function updateCachedPref(key: string, value: unknown): void {
  if (!cache) return;
  cache[key] = value;
  try {
    const json = JSON.stringify(cache);
    const user = sessionUser();
    if (user) localStorage.setItem(SNAPSHOT_PREFIX + user, json);
    localStorage.setItem(SNAPSHOT_LAST, json);
  } catch (err) {
    console.warn("[prefs] snapshot failed:", err);
  }
}

export function clearPrefsCache(): void {
  cache = null;
  loaded = false;
  sorts = {};
}

export function arePrefsLoaded(): boolean {
  return loaded;
}

export function getStringPref(key: string, fallback = ""): string {
  const value = (cache ?? DEFAULT_PREFS)[key];
  return typeof value === "string" ? value : fallback;
}

const pref = (key: string): string => text(getPrefs()[key]);

// ---- special mailboxes

export function getNonMailMailboxPaths(): string[] {
  return ["ContactsBox", "CalendarBox", "TasksBox", "NotesBox"].map(pref).filter((p) => p !== "");
}

export function isNonMailMailbox(path: string): boolean {
  return getNonMailMailboxPaths().some((box) => path === box || path.startsWith(box + "/"));
}

const MAILBOX_TYPES: ReadonlyArray<readonly [string, MailboxType]> = [
  ["DraftsBox", "drafts"],
  ["SentBox", "sent"],
  ["TrashBox", "trash"],
  ["JunkBox", "junk"],
  ["ArchiveBox", "archive"],
  ["OutboxDisplay", "outbox"],
];

export function getMailboxType(path: string): MailboxType {
  if (path === "INBOX") return "inbox";
  const prefs = getPrefs();
  for (const [key, type] of MAILBOX_TYPES) if (prefs[key] === path) return type;
  return "folder";
}

// ---- scalar answers

/**
 * The draft auto-save period in seconds: "<n>m", "<n>s" or plain seconds;
 * a plain 0 or an unreadable value is 60, while "0m" or "0s" (0 or less
 * with a unit) answers 0, which switches auto-save off.
 */
export function getAutoSavePeriod(): number {
  const value = pref("AutoSavePeriod").trim() || "60";
  const unit = /[ms]$/.exec(value)?.[0];
  const number = unit ? value.slice(0, -1).trim() : value;
  const seconds = number === "" ? NaN : Number(number) * (unit === "m" ? 60 : 1);
  if (!Number.isFinite(seconds)) return 60;
  if (unit) return Math.max(0, seconds);
  return seconds > 0 ? seconds : 60;
}

export const autoRequestReadReceipt = (): boolean => pref("AutoNotifyWhenRead") === "YES";
export const autoRequestDeliveryReceipt = (): boolean => pref("AutoNotifyWhenDelivered") === "YES";
export const useHTMLCompose = (): boolean => pref("UseHTMLCompose") !== "NO";
export const signatureOnTop = (): boolean => pref("SignatureOnTop") !== "NO";
export const getRealName = (): string => pref("RealName");
export const getAccountName = (): string => pref("AccountName");
export const getDefaultSignature = (): string => pref("Signature");

// ---- signatures

const HTML_TAG = /<[a-z][^]*>/i;

function serverSignature(): string {
  const signature = pref("HTMLSignature") || pref("Signature");
  return HTML_TAG.test(signature) ? signature : signature.replace(/\r\n|\r|\n/g, "<br>");
}

function ownSignatures(): Signature[] | null {
  try {
    const list: unknown = JSON.parse(pref("NorvaSignatures") || "[]");
    return Array.isArray(list) ? (list as Signature[]) : null;
  } catch (err) {
    console.warn("[prefs] NorvaSignatures unreadable:", err);
    return null;
  }
}

export function getSignatures(): Signature[] {
  const server = serverSignature();
  const out: Signature[] = server ? [{ name: "Default", text: server }] : [];
  return out.concat(ownSignatures() ?? []);
}

export function resolveSignatureSelector(selector: string): string {
  if (selector === "server") return serverSignature();
  if (selector.startsWith("own:")) {
    const name = selector.slice(4);
    const entry = ownSignatures()?.find((s) => s?.name === name);
    return typeof entry?.text === "string" ? entry.text : "";
  }
  return "";
}

export function resolveDefaultSignatureText(): string {
  return resolveSignatureSelector(pref("NorvaDefaultSignature"));
}

export function getSignatureByIdentity(): Record<string, string> {
  try {
    const map: unknown = JSON.parse(pref("NorvaSignatureByIdentity"));
    return map && typeof map === "object" && !Array.isArray(map)
      ? (map as Record<string, string>)
      : {};
  } catch {
    return {};
  }
}

export function resolveSignatureForIdentity(address: string): string {
  const byIdentity = getSignatureByIdentity();
  const key = address.toLowerCase();
  if (Object.prototype.hasOwnProperty.call(byIdentity, key)) {
    return resolveSignatureSelector(String(byIdentity[key]));
  }
  return resolveDefaultSignatureText();
}

export interface DirectoryBook {
  name: string;
  baseDN: string;
}

export function getDirectoryBooks(): DirectoryBook[] {
  const prefs = getPrefs();
  const input = {
    directoryBooks: prefs.DirectoryBooks,
    enableDomainBooks: prefs.EnableDomainBooks,
  };
  return JSON.parse(processDirectoryBooks(JSON.stringify(input))) as DirectoryBook[];
}

// ---- sort orders

/** Escapes an attribute value: "&" first, then the quotes and angle brackets. */
export function escapeXmlAttr(value: string): string {
  return value
    .replace(/&/g, "&amp;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;");
}

export function getMailboxSort(mailbox: string): MailboxSort {
  const entry = sorts[mailbox];
  if (entry) return { ...entry };
  if (!cache) return { field: "INTERNALDATE", order: "desc" };
  return {
    field: text(cache.SortCol).trim() || "INTERNALDATE",
    order: text(cache.DescSort).toUpperCase() === "NO" ? "asc" : "desc",
  };
}

function sortTableXml(): string {
  const boxes = Object.entries(sorts).map(
    ([mailbox, { field, order }]) =>
      `<subKey key="${escapeXmlAttr(mailbox)}">` +
      `<subKey key="field">${escapeXmlText(field)}</subKey>` +
      `<subKey key="order">${escapeXmlText(order)}</subKey></subKey>`,
  );
  return `<MailboxesSort>${boxes.join("")}</MailboxesSort>`;
}

export async function saveMailboxSort(mailbox: string, entry: MailboxSort): Promise<void> {
  sorts[mailbox] = { field: entry.field, order: entry.order };
  await getZENROClient().request("prefsStore", { body: sortTableXml() });
}

export function setMailboxSortLocal(mailbox: string, entry: MailboxSort): void {
  sorts[mailbox] = { field: entry.field, order: entry.order };
}

export function getAllMailboxSorts(): Record<string, MailboxSort> {
  return Object.fromEntries(Object.entries(sorts).map(([k, v]) => [k, { ...v }]));
}

export async function clearAllMailboxSorts(): Promise<void> {
  sorts = {};
  try {
    await getZENROClient().request("prefsStore", { body: "<MailboxesSort/>" });
  } catch (err) {
    console.error("[prefs] clearing the mailbox sorts failed:", err);
  }
}

// ---- local-only preferences

export type LocalPrefs = typeof LOCAL_DEFAULTS & Record<string, unknown>;

export function getLocalPrefs(): LocalPrefs {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(LOCAL_PREFS_KEY) ?? "null");
    if (stored && typeof stored === "object" && !Array.isArray(stored)) {
      return { ...LOCAL_DEFAULTS, ...(stored as Record<string, unknown>) };
    }
  } catch {
    // unreadable: the defaults
  }
  return { ...LOCAL_DEFAULTS };
}

export function setLocalPrefs(partial: Record<string, unknown>): void {
  localStorage.setItem(LOCAL_PREFS_KEY, JSON.stringify({ ...getLocalPrefs(), ...partial }));
}

export const getEmailListLayout = (): string => String(getLocalPrefs().emailListLayout);
export const setEmailListLayout = (value: string): void =>
  setLocalPrefs({ emailListLayout: value });

registerCleanup("prefs", clearPrefsCache);
