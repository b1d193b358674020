// A page that signs in with the mail layer plugged into the client core, so
// the sign-in asks the notify hub's mirror for INBOX; it then syncs INBOX
// and reports what Chromium's IndexedDB and the engine's index hold.
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import "../../src/mail/cache";
import { initCacheEncryption } from "../../src/mail/cache/cacheUser";
import { searchIndex } from "../../src/mail/cache/engineIndex";
import { enrichBusy } from "../../src/mail/mirror/enrichQueue";
import { allRows } from "../../src/mail/mirror/mirrorDb";
import { initSyncSettingsFromPrefs, syncFolder } from "../../src/mail/sync";

const until = (check: () => boolean, timeoutMs = 10000) =>
  new Promise<void>((resolve, reject) => {
    const deadline = Date.now() + timeoutMs;
    const poll = () => {
      if (check()) resolve();
      else if (Date.now() > deadline) reject(new Error("timed out"));
      else setTimeout(poll, 10);
    };
    poll();
  });

async function run(server: string) {
  await initEngine();
  const done = new Promise((resolve) =>
    window.addEventListener("norva-mail-sync-done", (e) => resolve((e as CustomEvent).detail), {
      once: true,
    }),
  );
  await initCacheEncryption("ann");
  await initZENROClient({ baseUrl: server }).login("ann", "ann-pass");
  const finished = await done;
  await until(() => !enrichBusy.value);
  initSyncSettingsFromPrefs('{"enabled":true}');
  // The content arrived before the summaries: the engine keeps it until they come.
  const synced = await syncFolder("INBOX", "all");
  const rows = (await allRows()).map((r) => [r.key, r.attachment_names, r.pending_enrichment]);
  const hits = searchIndex<{ uid: string }>({ query: "figures" }).map((h) => h.uid);
  return { finished, synced, rows, hits };
}

declare global {
  interface Window {
    mirrorRun: (server: string) => ReturnType<typeof run>;
  }
}
window.mirrorRun = run;
