import { createPinia, setActivePinia } from "pinia";
import { bench, describe, vi } from "vitest";
import type { FolderTreeNode } from "../../web/src/mail/api/folderTree";
import { useMailStore } from "../../web/src/mail/store";
import { computeBackfillPlan } from "../../web/src/offline/backfillPlan";
import { config } from "../../web/src/offline/config";
import { clearQueue, enqueueJob, pause } from "../../web/src/offline/scheduler";
import { installFakeShell } from "../../web/tests/helpers/fakeShell";

// 50,000 cached summaries in 20 folders (INBOX and 19 pinned ones), a year
// of mail each; a tenth of the bodies are stored already.
const FOLDERS = 20;
const PER_FOLDER = 2_500;
const DAY = 86_400_000;
const NOW = Date.now();
const paths = ["INBOX", ...Array.from({ length: FOLDERS - 1 }, (_, i) => `Projects/P${i}`)];
const summaries = new Map(
  paths.map((path) => [
    path,
    Array.from({ length: PER_FOLDER }, (_, i) => ({
      uid: String(i + 1),
      date: new Date(NOW - ((i * 7919) % 365) * DAY),
    })),
  ]),
);

vi.mock("../../web/src/mail/cache/desktopCache", async (original) => ({
  ...(await original<object>()),
  isDesktopCacheReady: () => true,
  getDesktopCachedEmails: (folder: string) => summaries.get(folder) ?? [],
  getDesktopFolderMeta: () => ({ syncID: "41", lastSync: 1 }),
}));

const shell = installFakeShell();
let nativeCalls = 0;
shell.answer("offline_body_missing_uids", (args) => {
  nativeCalls += 1;
  return (args.candidateUids as string[]).filter((uid) => Number(uid) % 10 !== 0);
});
for (const command of ["offline_backfill_stamp_get", "offline_backfill_stamp_set"])
  shell.answer(command, () => {
    nativeCalls += 1;
    return null;
  });

setActivePinia(createPinia());
const node = (path: string) =>
  ({ name: path, path, messages: 0, unseen: 0, type: "folder", children: [] }) as FolderTreeNode;
useMailStore().mailboxes = paths.map(node);
Object.assign(config, { enabled: true, pinnedFolders: paths.slice(1) });
pause("benchmark");

// Body jobs in the priorities a backfill gives, in no particular order.
const JOBS = 100_000;
const jobs = Array.from({ length: JOBS }, (_, i) => ({
  kind: "mail_body",
  target: `INBOX:${i}`,
  priority: 100 + ((i * 7919) % 901),
  payload: { folder: "INBOX", uid: String(i) },
}));

describe("the prefetch queue", () => {
  bench("enqueueing 100,000 body jobs", () => {
    clearQueue();
    for (const job of jobs) enqueueJob(job);
  });
});

describe("planning the backfill", () => {
  bench(
    "50,000 cached summaries in 20 folders",
    async () => {
      clearQueue();
      nativeCalls = 0;
      await computeBackfillPlan();
    },
    {
      teardown: () => console.log(`native calls per plan: ${nativeCalls}`),
    },
  );
});
