// The avatar photos kept between starts: one JSON map in localStorage, each
// entry with its photo (empty for none), whether there was one, and when it
// was learned.

export const AVATAR_CACHE_KEY = "norva-avatar-cache-v1";
export const PHOTO_FRESH_MS = 86400000;
export const NO_PHOTO_FRESH_MS = 604800000;
export const MAX_STORED_AVATARS = 1000;

export interface AvatarEntry {
  p: string;
  s: "has" | "no";
  t: number;
}

export type AvatarEntries = Record<string, AvatarEntry>;

export function readAvatarEntries(): AvatarEntries {
  try {
    const stored = JSON.parse(localStorage.getItem(AVATAR_CACHE_KEY) ?? "null") as {
      v?: unknown;
      e?: unknown;
    } | null;
    if (stored?.v === 1 && stored.e && typeof stored.e === "object" && !Array.isArray(stored.e)) {
      // A damaged entry is dropped, not the whole map.
      return Object.fromEntries(
        Object.entries(stored.e as Record<string, Partial<AvatarEntry> | null>).filter(
          ([, entry]) => typeof entry?.p === "string" && typeof entry.t === "number",
        ),
      ) as AvatarEntries;
    }
  } catch {
    // unreadable: start empty
  }
  return {};
}

export function isFresh(entry: AvatarEntry, now: number): boolean {
  const lifetime = entry.s === "has" ? PHOTO_FRESH_MS : NO_PHOTO_FRESH_MS;
  return now - entry.t < lifetime;
}

/** Keeps the newest entries; answers the map that is written. */
export function trimAvatarEntries(entries: AvatarEntries): AvatarEntries {
  const ids = Object.keys(entries);
  if (ids.length <= MAX_STORED_AVATARS) return entries;
  ids.sort((a, b) => entries[b].t - entries[a].t);
  return Object.fromEntries(ids.slice(0, MAX_STORED_AVATARS).map((id) => [id, entries[id]]));
}

/** Writes the map; a full storage is logged, since the photos stay in memory. */
export function writeAvatarEntries(entries: AvatarEntries): void {
  try {
    localStorage.setItem(AVATAR_CACHE_KEY, JSON.stringify({ v: 1, e: entries }));
  } catch (err) {
    console.warn("[Avatars] Failed to store the photo cache:", err);
  }
}
