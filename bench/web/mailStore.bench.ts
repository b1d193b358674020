// The mail store at the scale of a large folder, as the desktop program runs
// it: a frame's worth of live updates, showing a big folder from the engine
// cache, and filling bodies from the offline store in chunks.
import { createPinia, setActivePinia } from "pinia";
import { bench, describe } from "vitest";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import { installFakeCacheFiles } from "../../web/tests/helpers/fakeCacheFiles";
import * as engine from "../../web/src/core/engine";
import { offlineMode } from "../../web/src/offline/gate";
import { setCacheUsername } from "../../web/src/mail/cache/cacheUser";
import * as desktop from "../../web/src/mail/cache/desktopCache";
import { useMailStore, type MailEntry } from "../../web/src/mail/store";

console.log = () => {};
console.warn = () => {};
serveEngineFrom(engineDir);
await engine.initEngine();
setActivePinia(createPinia());

const entry = (uid: number, folder = "INBOX"): MailEntry => ({
  uid: String(uid),
  folder,
  from: `Sender ${uid % 300} <sender${uid % 300}@example.test>`,
  to: "ann@example.test",
  toList: ["ann@example.test"],
  ccList: [],
  subject: `Quarterly report ${uid}`,
  date: new Date(Date.UTC(2024, 0, 1) + uid * 60000),
  size: 2000,
  flags: uid % 3 ? ["Seen"] : [],
  hasAttachment: false,
  read: uid % 3 !== 0,
  flagged: false,
  answered: false,
  forwarded: false,
});
const list = (count: number, folder?: string) =>
  Array.from({ length: count }, (_, i) => entry(i, folder));

// The native side answers from memory: the cost measured is the front end's.
const shell = installFakeCacheFiles();
shell.answer("offline_body_get_many", (args) =>
  (args.uids as string[]).map((uid) => ({
    uid,
    html: `<p>Body of ${uid}</p>`,
    text: `Body of ${uid}`,
    headers_json: JSON.stringify({ v: 2, attachments: [] }),
  })),
);
setCacheUsername("bench");
await desktop.initDesktopCache("bench");
desktop.cacheDesktopEmails(
  "Big",
  list(50_000, "Big").map((e) => ({ ...e, date: e.date.toISOString() })),
);
// Nothing waits on a server: the store reads the cache and stops.
offlineMode.value = true;

const store = useMailStore();

describe("1,000 live updates within one frame", () => {
  bench("flush over a 5,000-entry list", () => {
    store.$reset();
    store.emails = list(5000);
    for (let i = 0; i < 500; i++)
      store.applyMailboxUpdate("INBOX", { mode: "added", uid: `n${i}`, email: entry(10_000 + i) });
    for (let i = 0; i < 500; i++)
      store.applyMailboxUpdate("INBOX", { mode: "updated", uid: String(i), flags: ["Flagged"] });
    store.flushLiveUpdates();
  });
});

describe("showing a 50,000-entry cached folder", () => {
  bench("time to the first list", async () => {
    store.$reset();
    await store.loadEmails("Big");
    if (store.emails.length !== 50_000) throw new Error("the cached list did not show");
  });
});

describe("filling 5,000 bodies from the offline store", () => {
  bench("in chunks of 500", async () => {
    store.$reset();
    store.emails = list(5000);
    await store.hydrateOvkBodiesFromCache("INBOX");
    if (!store.emails.every((e) => e.text)) throw new Error("bodies missing");
  });
});
