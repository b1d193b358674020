// The UIDs of each IMAP mailbox the client has already seen, so that a
// mailbox event can tell new mail from mail it knew. Kept in a cache file of
// the desktop program and written shortly after the last change.
import { hasNativeBridge, invoke } from "../../core/native";

const CACHE_USER = "__imap_seen_uids__";
const SAVE_DELAY_MS = 500;
/** UIDs kept per mailbox in the file: the newest ones. */
export const SEEN_UIDS_KEPT = 50_000;

export const seenKey = (accountId: string, mailbox: string): string => `${accountId}\0${mailbox}`;

const isNumeric = (uid: string) => /^\d+$/.test(uid);

/** Numerically when every UID is a number, else as text. */
function sortUids(uids: Iterable<string>): string[] {
  const list = Array.from(uids);
  if (list.every(isNumeric)) return list.sort((a, b) => Number(a) - Number(b));
  return list.sort();
}

function stripBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

export interface SeenUidBaseline {
  /** Reads the stored baseline; an unreadable file leaves it empty. */
  load(): Promise<void>;
  has(key: string): boolean;
  /** The UIDs of `current` that were not seen; none without a baseline. */
  unseen(key: string, current: string[]): string[];
  /** Makes `current` the mailbox's baseline and saves it later. */
  replace(key: string, current: string[]): void;
  /** Writes now what waits for the delay. */
  flush(): Promise<void>;
}

export function createSeenUidBaseline(): SeenUidBaseline {
  const known = new Map<string, Set<string>>();
  // A stored list that was cut to its newest UIDs: any UID below its smallest
  // one was seen too (UIDs only grow), else a restart would find every older
  // message of a large mailbox new.
  const floors = new Map<string, number>();
  let filePath: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  async function path(): Promise<string> {
    filePath ??= await invoke<string>("get_cache_file_path", { username: CACHE_USER });
    return filePath;
  }

  async function load(): Promise<void> {
    if (!hasNativeBridge()) return;
    let text: string;
    try {
      text = stripBom((await invoke<string>("read_cache_file", { filePath: await path() })) ?? "");
    } catch {
      return; // no file yet
    }
    if (!text.trim()) return;
    let stored: unknown;
    try {
      stored = JSON.parse(text);
    } catch (err) {
      console.warn("[IMAP] the seen-UID file does not parse; starting without it:", err);
      return;
    }
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return;
    for (const [key, value] of Object.entries(stored as Record<string, unknown>)) {
      if (!Array.isArray(value)) continue;
      const uids = value.map(String);
      known.set(key, new Set(uids));
      if (uids.length >= SEEN_UIDS_KEPT && uids.every(isNumeric))
        floors.set(key, Math.min(...uids.map(Number)));
    }
  }

  function isKnown(key: string, uid: string): boolean {
    if (known.get(key)?.has(uid)) return true;
    const floor = floors.get(key);
    return floor !== undefined && isNumeric(uid) && Number(uid) < floor;
  }

  function serialise(): string {
    const out: Record<string, string[]> = {};
    for (const [key, uids] of known) out[key] = sortUids(uids).slice(-SEEN_UIDS_KEPT);
    return JSON.stringify(out);
  }

  async function flush(): Promise<void> {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (!hasNativeBridge()) return;
    try {
      await invoke<boolean>("write_cache_file", {
        filePath: await path(),
        content: serialise(),
      });
    } catch (err) {
      console.warn("[IMAP] could not save the seen UIDs:", err);
    }
  }

  function replace(key: string, current: string[]): void {
    known.set(key, new Set(current));
    floors.delete(key);
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void flush(), SAVE_DELAY_MS);
  }

  return {
    load,
    has: (key) => known.has(key),
    unseen: (key, current) => (known.has(key) ? current.filter((uid) => !isKnown(key, uid)) : []),
    replace,
    flush,
  };
}
