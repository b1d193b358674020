// File locks this client holds while a file is edited: taken for five
// minutes, refreshed every 295 seconds, released on unlock or when the page
// goes away, dropped when the session is lost for good.
import { getErrorMessage } from "../../core/errors";
import { escapeXml, type ZENROElement } from "../../core/xml";
import { canonicalOwner, normalizeZenroPath } from "./paths";
import { childText, textOf } from "./replyElements";
import { storageRequest } from "./requests";

const REFRESH_MS = 295_000;
const REFRESH_SPAN_MS = 300_000;
const NO_TOKEN = "fileLock: no token in response — server likely rejected the request";

interface HeldLock {
  token: string;
  expires: number;
  refreshTimer: ReturnType<typeof setTimeout> | null;
}

const held = new Map<string, HeldLock>();
let hooksInstalled = false;

const pad = (n: number) => String(n).padStart(2, "0");

/** Local time as "YYYYMMDDTHHMMSS". */
function localStamp(ms: number): string {
  const d = new Date(ms);
  return (
    `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}` +
    `T${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`
  );
}

/** "YYYYMMDDTHHMMSS" as epoch ms: UTC with a trailing "Z", else local; null when it does not read. */
export function parseServerTime(text: string): number | null {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/.exec(text);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1, 7).map(Number);
  return m[7] ? Date.UTC(y, mo - 1, d, h, mi, s) : new Date(y, mo - 1, d, h, mi, s).getTime();
}

const ownerBody = () => `<owner>${escapeXml(canonicalOwner())}</owner>`;

/** The reply element that carries the token: the first, else the fileLock element. */
function tokenElement(data: ZENROElement[]): ZENROElement | undefined {
  return [data[0], data.find((el) => el._tagName === "fileLock")].find((el) => textOf(el, "token"));
}

function stopTimer(lock: HeldLock | undefined): void {
  if (lock?.refreshTimer) clearTimeout(lock.refreshTimer);
  if (lock) lock.refreshTimer = null;
}

/** Stops every refresh and forgets every held lock. */
export function forgetHeldLocks(): void {
  for (const lock of held.values()) stopTimer(lock);
  held.clear();
}

function scheduleRefresh(fileName: string, lock: HeldLock): void {
  lock.refreshTimer = setTimeout(() => void refresh(fileName, lock), REFRESH_MS);
}

async function refresh(fileName: string, lock: HeldLock): Promise<void> {
  lock.refreshTimer = null;
  const estimate = Date.now() + REFRESH_SPAN_MS;
  try {
    const data = await storageRequest("fileLock", {
      fileName,
      mode: "lock",
      timeTill: localStamp(estimate),
      token: lock.token,
    });
    if (held.get(fileName) !== lock) return;
    lock.expires = parseServerTime(textOf(tokenElement(data), "timeTill")) ?? estimate;
    console.info("[fileLock] refreshed", fileName);
    scheduleRefresh(fileName, lock);
  } catch (err) {
    console.warn("[fileLock] refresh failed for", fileName, err);
    if (held.get(fileName) === lock) held.delete(fileName);
  }
}

function releaseAll(): void {
  for (const [fileName, lock] of held) {
    stopTimer(lock);
    storageRequest("fileLock", {
      fileName,
      mode: "unlock",
      token: lock.token,
      body: ownerBody(),
    }).catch(() => undefined);
  }
}

function installHooks(): void {
  if (hooksInstalled) return;
  hooksInstalled = true;
  window.addEventListener("beforeunload", releaseAll);
  window.addEventListener("norva-zenro-session-unrecoverable", forgetHeldLocks);
}

export async function lockFileItem(
  path: string,
  seconds = 300,
): Promise<{ token: string; expires: number }> {
  const fileName = normalizeZenroPath(path);
  const requested = Date.now() + seconds * 1000;
  const data = await storageRequest("fileLock", {
    fileName,
    mode: "lock",
    scope: "exclusive",
    type: "write",
    timeTill: localStamp(requested),
    body: ownerBody(),
  });
  const answer = tokenElement(data);
  const token = textOf(answer, "token");
  if (!token) throw new Error(NO_TOKEN);
  const expires = parseServerTime(textOf(answer, "timeTill")) ?? requested;
  stopTimer(held.get(fileName));
  const lock: HeldLock = { token, expires, refreshTimer: null };
  held.set(fileName, lock);
  scheduleRefresh(fileName, lock);
  installHooks();
  return { token, expires };
}

/** Releases a lock; one the server no longer knows counts as released. */
export async function unlockFileItem(path: string, token?: string): Promise<void> {
  const fileName = normalizeZenroPath(path);
  const lock = held.get(fileName);
  stopTimer(lock);
  const useToken = token || lock?.token;
  if (!useToken) return;
  try {
    await storageRequest("fileLock", {
      fileName,
      mode: "unlock",
      token: useToken,
      body: ownerBody(),
    });
  } catch (err) {
    // "storage file lock is not found": it expired on the server already.
    if (!getErrorMessage(err, "").includes("lock is not found")) {
      held.delete(fileName);
      throw err;
    }
  }
  held.delete(fileName);
}

export async function testFileLock(path: string): Promise<{
  locked: boolean;
  mine: boolean;
  owner?: string;
  expires?: number | null;
  token?: string;
}> {
  let data: ZENROElement[];
  try {
    data = await storageRequest("fileLock", {
      fileName: normalizeZenroPath(path),
      mode: "testLock",
    });
  } catch (err) {
    if (getErrorMessage(err, "").includes("storage file is locked"))
      return { locked: true, mine: false };
    throw err;
  }
  if (data.length === 0) return { locked: false, mine: false };
  const el = data.find((e) => e._tagName === "fileLock") ?? data[0];
  const owner = textOf(el, "owner") || childText(el, "owner");
  return {
    locked: true,
    owner,
    expires: parseServerTime(textOf(el, "timeTill")),
    token: textOf(el, "token"),
    mine: owner === canonicalOwner(),
  };
}

export function getHeldLockToken(path: string): string | undefined {
  return held.get(normalizeZenroPath(path))?.token;
}
