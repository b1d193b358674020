// The mail caches at scale: the desktop program's per-folder files (start,
// sign-out, the bytes a change in one folder costs), the browser cache's
// summary writes and the index feed's drain.
import { bench, describe, vi } from "vitest";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import { installFakeCacheFiles } from "../../web/tests/helpers/fakeCacheFiles";
import { freshIndexedDB } from "../../web/tests/helpers/fakeIndexedDB";
import * as engine from "../../web/src/core/engine";
import { setCacheUsername } from "../../web/src/mail/cache/cacheUser";
import * as desktop from "../../web/src/mail/cache/desktopCache";
import { closeCacheDB } from "../../web/src/mail/cache/database";
import { getFtsQueueDepth, queueForFtsIndex } from "../../web/src/mail/cache/indexFeed";
import { cacheEmails } from "../../web/src/mail/cache/webCache";

console.log = () => {};
serveEngineFrom(engineDir);
await engine.initEngine();

const FOLDERS = 200;
const PER_FOLDER = 500;
const folderName = (f: number) => (f === 0 ? "INBOX" : `Archive/${2000 + (f % 25)}/Box ${f}`);
const summaries = (count: number, from = 0) =>
  Array.from({ length: count }, (_, i) => ({
    uid: String(from + i),
    subject: `Quarterly report ${from + i} for the planning group`,
    from: `Sender ${i % 300} <sender${i % 300}@example.test>`,
    to: "ann@example.test",
    date: new Date(Date.UTC(2024, 0, 1) + i * 60000).toISOString(),
    size: 2000 + i,
    flags: i % 3 ? ["Seen"] : [],
  }));

const files = installFakeCacheFiles();
setCacheUsername("ann");
await desktop.initDesktopCache("ann");
for (let f = 0; f < FOLDERS; f++) desktop.cacheDesktopEmails(folderName(f), summaries(PER_FOLDER));
await desktop.saveDesktopCache();

const bytesWritten = () =>
  files.calls
    .filter((c) => c.command === "write_cache_file_atomic")
    .reduce((n, c) => n + String(c.args.content).length, 0);

describe(`desktop cache, ${FOLDERS * PER_FOLDER} summaries in ${FOLDERS} folders`, () => {
  bench(
    "start: initDesktopCache reading the meta file and every folder file",
    async () => {
      engine.cacheShutdown();
      await desktop.initDesktopCache("ann");
    },
    { iterations: 3, warmupIterations: 0 },
  );

  bench(
    "sign-out with every folder changed (closeDesktopCache), then start again",
    async () => {
      for (let f = 0; f < FOLDERS; f++) {
        desktop.updateDesktopCachedEmail(folderName(f), "1", { flags: ["Seen", "Flagged"] });
      }
      await desktop.closeDesktopCache();
      await desktop.initDesktopCache("ann");
    },
    { iterations: 3, warmupIterations: 0 },
  );

  bench(
    "save after one flag change in one folder",
    async () => {
      files.calls.length = 0;
      desktop.updateDesktopCachedEmail("INBOX", "7", { flags: ["Seen"] });
      await desktop.saveDesktopCache();
    },
    {
      iterations: 20,
      warmupIterations: 1,
      teardown: () => {
        process.stderr.write(`one-folder save wrote ${bytesWritten()} bytes\n`);
      },
    },
  );
});

describe("browser cache and index feed", () => {
  bench(
    "cacheEmails of 10,000 summaries (fake-indexeddb)",
    async () => {
      freshIndexedDB();
      closeCacheDB();
      await cacheEmails("INBOX", summaries(10000));
    },
    { iterations: 3, warmupIterations: 0 },
  );

  bench(
    "draining 50,000 queued summaries into the engine",
    async () => {
      vi.useFakeTimers();
      engine.cacheInit("ann");
      queueForFtsIndex("INBOX", summaries(50000));
      while (getFtsQueueDepth() > 0) await vi.advanceTimersToNextTimerAsync();
      vi.useRealTimers();
    },
    { iterations: 3, warmupIterations: 0 },
  );
});
