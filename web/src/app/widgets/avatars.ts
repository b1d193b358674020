// The avatar photo cache: photos by user id (a login name or JID), fetched
// once from the user's profile and kept between starts.
import { defineStore } from "pinia";
import { reactive } from "vue";
import { readBuddyProfile } from "../../chat/profiles";
import { registerCleanup } from "../../core/cleanup";
import {
  AVATAR_CACHE_KEY,
  isFresh,
  readAvatarEntries,
  trimAvatarEntries,
  writeAvatarEntries,
} from "./avatarCache";

export const useAvatarsStore = defineStore("avatars", () => {
  /** Base64 JPEG by user id; the empty text means known to have no photo. */
  const photos = reactive(new Map<string, string>());
  let entries = readAvatarEntries();
  const inFlight = new Map<string, Promise<void>>();

  const now = Date.now();
  for (const [id, entry] of Object.entries(entries)) {
    if (isFresh(entry, now)) photos.set(id, entry.p ?? "");
  }

  function remember(id: string, photo: string): void {
    photos.set(id, photo);
    entries[id] = { p: photo, s: photo ? "has" : "no", t: Date.now() };
    entries = trimAvatarEntries(entries);
    writeAvatarEntries(entries);
  }

  function fetchPhoto(id: string): Promise<void> {
    const running = inFlight.get(id);
    if (running) return running;
    const task = Promise.resolve(id)
      .then(readBuddyProfile)
      // A failed read is recorded as "no photo" until the entry goes stale.
      .then(
        (profile) => profile?.photoBase64 || "",
        () => "",
      )
      .then((photo) => {
        remember(id, photo);
        if (inFlight.get(id) === task) inFlight.delete(id);
      });
    inFlight.set(id, task);
    return task;
  }

  function getPhoto(id: string): string {
    if (!id) return "";
    const known = photos.get(id);
    if (known !== undefined) return known;
    void fetchPhoto(id);
    return "";
  }

  async function prefetch(ids: string[]): Promise<void> {
    await Promise.all(ids.filter((id) => id && !photos.has(id)).map(fetchPhoto));
  }

  function set(id: string, photo?: string | null): void {
    remember(id, photo ?? "");
  }

  function invalidate(id: string): void {
    photos.delete(id);
    delete entries[id];
    inFlight.delete(id);
    writeAvatarEntries(entries);
  }

  function clearAll(): void {
    photos.clear();
    entries = {};
    inFlight.clear();
    try {
      localStorage.removeItem(AVATAR_CACHE_KEY);
    } catch {
      // nothing stored, nothing to forget
    }
  }

  return { photos, getPhoto, prefetch, set, invalidate, clearAll };
});

registerCleanup("avatarStore", () => useAvatarsStore().clearAll());
