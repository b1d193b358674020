import { bench, describe } from "vitest";
import {
  AVATAR_CACHE_KEY,
  trimAvatarEntries,
  writeAvatarEntries,
  type AvatarEntries,
} from "../../web/src/app/widgets/avatarCache";

// The cache map is rewritten after every photo fetch: 1000 users with a
// 20 KB base64 photo each, the most the map keeps.
const PHOTO = "A".repeat(20 * 1024);
const full: AvatarEntries = {};
for (let i = 0; i < 1000; i++) full[`user${i}@example.test`] = { p: PHOTO, s: "has", t: i };
const over: AvatarEntries = { ...full, "late@example.test": { p: PHOTO, s: "has", t: 5000 } };

const bytes = JSON.stringify({ v: 1, e: full }).length;
console.log(`avatar map of 1000 × 20 KB photos: ${(bytes / 1e6).toFixed(1)} MB of JSON per write`);
console.warn = () => {};

describe("writing the avatar map of 1000 × 20 KB photos", () => {
  bench("serialise only", () => {
    JSON.stringify({ v: 1, e: full });
  });
  bench("trim 1001 entries to 1000, then write (refused by the storage quota)", () => {
    writeAvatarEntries(trimAvatarEntries(over));
  });
  bench("write of 200 entries (4 MB, within the quota)", () => {
    const some = Object.fromEntries(Object.entries(full).slice(0, 200));
    writeAvatarEntries(some);
    localStorage.removeItem(AVATAR_CACHE_KEY);
  });
});
