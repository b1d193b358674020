// Cache synchronisation and the mail mirror at scale, against the test
// server in Node with jsdom and an in-memory IndexedDB: the first fill of a
// large folder, a warm batch sync of many folders, and receiving many
// mirror rows (the IndexedDB write, then the enrichment drain).
import { afterAll, bench, describe } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { addDatedMessages } from "../../testing/zenro-server/mailSync.mjs";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import { freshIndexedDB } from "../../web/tests/helpers/fakeIndexedDB";
import { initZENROClient } from "../../web/src/core/client";
import * as engine from "../../web/src/core/engine";
import { readPrefs } from "../../web/src/core/prefs";
import { initCacheEncryption } from "../../web/src/mail/cache/cacheUser";
import { closeCacheDB } from "../../web/src/mail/cache/database";
import { setFolderMeta } from "../../web/src/mail/cache/mailCache";
import { enrichBusy, queueEnrichment } from "../../web/src/mail/mirror/enrichQueue";
import "../../web/src/mail/mirror/mailMirror";
import { closeMirrorDb, type MailSyncRow } from "../../web/src/mail/mirror/mirrorDb";
import {
  getClientID,
  initSyncSettingsFromPrefs,
  startSync,
  syncFolder,
} from "../../web/src/mail/sync";

console.log = () => {};
console.warn = () => {};
serveEngineFrom(engineDir);
await engine.initEngine();
// An idle page: the enrichment queue drains as soon as the loop is free.
globalThis.requestIdleCallback = ((cb: () => void) => setTimeout(cb, 0)) as never;

const BIG = 20000;
const FOLDERS = 200;
const ROWS = 10000;

const server = await startZenroServer();
const store = server.mail;
const folders = Array.from({ length: FOLDERS }, (_, i) => `Box ${i}`);
store.load("ann", { folders: ["INBOX", "Big", ...folders] });
const account = store.account("ann");
addDatedMessages(store, account.folders.get("Big")!, BIG);
const client = initZENROClient({ baseUrl: server.url });
await client.login("ann", "ann-pass");
await readPrefs();
await initCacheEncryption("ann");
initSyncSettingsFromPrefs('{"enabled":true,"defaultTimeframe":"all"}');
afterAll(async () => {
  client.intentionalLogout = true;
  await client.logout();
  await server.close();
});

function freshCaches() {
  closeCacheDB();
  void closeMirrorDb();
  freshIndexedDB();
  engine.cacheInit("ann");
}

/** Every folder warm, each with two new messages and one flag change since its position. */
async function warmFolders() {
  freshCaches();
  for (const name of folders) {
    const folder = account.folders.get(name)!;
    addDatedMessages(store, folder, 1);
    const position = String(folder.seq);
    folder.syncIds.set(getClientID(), new Set([position]));
    await setFolderMeta(name, { lastSync: 1, syncID: position, messageCount: 1 });
    addDatedMessages(store, folder, 2);
    store.setFlags(folder, folder.messages[0], ["Seen"]);
  }
}

function rows(): MailSyncRow[] {
  return Array.from({ length: ROWS }, (_, i) => ({
    key: "",
    mailbox: "INBOX",
    uid: i + 1,
    subject: `Report ${i}`,
    body_keywords: `quarterly figures plan${i} budget review`,
    attachment_names: i % 5 ? "" : `sheet${i}.xlsx`,
    attachment_content_keywords: i % 5 ? "" : `revenue cost${i}`,
    attachments: i % 5 ? [] : [{ extension: "xlsx" }],
  }));
}

const until = (check: () => boolean) =>
  new Promise<void>((resolve) => {
    const poll = () => (check() ? resolve() : setTimeout(poll, 1));
    poll();
  });

describe("cache synchronisation in Node (jsdom)", () => {
  bench(
    `first fill of a ${BIG.toLocaleString("en")}-message folder`,
    async () => {
      freshCaches();
      await syncFolder("Big", "all");
    },
    { iterations: 2, warmupIterations: 0 },
  );

  bench(
    `warm batch sync of ${FOLDERS} folders`,
    async () => {
      await startSync(folders);
    },
    { iterations: 3, warmupIterations: 0, setup: warmFolders },
  );

  const pushed = rows();
  const drained = () => until(() => !enrichBusy.value);
  bench(
    `receive ${ROWS.toLocaleString("en")} mirror rows: IndexedDB write`,
    async () => {
      const stored = new Promise((resolve) =>
        window.addEventListener("norva-mail-sync-added", resolve, { once: true }),
      );
      window.dispatchEvent(
        new CustomEvent("norva-notify", {
          detail: { kind: "mailAdded", payload: { rows: pushed, syncMailbox: "INBOX" } },
        }),
      );
      await stored;
    },
    { iterations: 2, warmupIterations: 0, setup: freshCaches, teardown: drained },
  );

  bench(
    `receive ${ROWS.toLocaleString("en")} mirror rows: enrichment drain`,
    async () => {
      queueEnrichment(pushed);
      await drained();
    },
    { iterations: 2, warmupIterations: 0 },
  );
});
