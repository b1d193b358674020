import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FolderTreeNode } from "../../src/mail/api/folderTree";
import { useMailStore } from "../../src/mail/store";
import { computeBackfillPlan } from "../../src/offline/backfillPlan";
import { config } from "../../src/offline/config";
import type { PrefetchJob } from "../../src/offline/scheduler";
import { installFakeShell } from "../helpers/fakeShell";

const NOW = Date.UTC(2026, 5, 1, 12);
const DAY = 86_400_000;

interface Summary {
  uid: string;
  date: Date;
}

const cache = vi.hoisted(() => ({
  desktop: new Map<string, Summary[]>(),
  web: new Map<string, Summary[]>(),
  meta: new Map<string, { syncID?: string; lastSync: number }>(),
  jobs: [] as PrefetchJob[],
}));

// The mail caches' summaries and folder positions come from the test.
vi.mock("../../src/mail/cache/desktopCache", async (original) => ({
  ...(await original<object>()),
  isDesktopCacheReady: () => true,
  getDesktopCachedEmails: (folder: string) => cache.desktop.get(folder) ?? [],
}));
vi.mock("../../src/mail/cache/webCache", async (original) => ({
  ...(await original<object>()),
  getCachedEmails: async (folder: string) => cache.web.get(folder) ?? [],
}));
vi.mock("../../src/mail/cache/mailCache", async (original) => ({
  ...(await original<object>()),
  getFolderMeta: async (folder: string) => cache.meta.get(folder) ?? null,
}));
vi.mock("../../src/offline/scheduler", async (original) => ({
  ...(await original<object>()),
  enqueueJob: (job: PrefetchJob) => {
    cache.jobs.push(job);
    return true;
  },
}));

let shell: ReturnType<typeof installFakeShell>;
const stamps = new Map<string, string>();
let stored = new Set<string>();

const node = (path: string, mailboxClass = "", children: FolderTreeNode[] = []) =>
  ({
    name: path,
    path,
    messages: 0,
    unseen: 0,
    mailboxClass,
    type: "folder",
    children,
  }) as FolderTreeNode;

const TREE = [
  node("INBOX"),
  node("Work", "", [node("Work/Reports")]),
  node("Archive"),
  node("~bob/Projects"),
  node("Agenda", "IPF.Appointment"),
  node("Journal", "", [node("Journal/2025")]),
  node("Contacts"),
];

const daysAgo = (uid: string, days: number): Summary => ({
  uid,
  date: new Date(NOW - days * DAY),
});
const missingCalls = () =>
  shell.calls.filter((c) => c.command === "offline_body_missing_uids").map((c) => c.args);
const jobFolders = () => [...new Set(cache.jobs.map((j) => String(j.payload.folder)))].sort();
const priorityOf = (folder: string, uid: string) =>
  cache.jobs.find((j) => j.target === `${folder}:${uid}`)?.priority;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
  setActivePinia(createPinia());
  shell = installFakeShell();
  stored = new Set();
  stamps.clear();
  cache.desktop.clear();
  cache.web.clear();
  cache.meta.clear();
  cache.jobs.length = 0;
  shell.answer("offline_body_missing_uids", (args) =>
    (args.candidateUids as string[]).filter((uid) => !stored.has(`${args.folder}:${uid}`)),
  );
  shell.answer("offline_backfill_stamp_get", (args) => stamps.get(String(args.folder)) ?? null);
  shell.answer("offline_backfill_stamp_set", (args) => {
    stamps.set(String(args.folder), String(args.syncId));
    return null;
  });
  Object.assign(config, { enabled: true, pinnedFolders: [], retentionDays: 36500 });
  const store = useMailStore();
  store.mailboxes = TREE;
  store.currentFolder = "INBOX";
});

afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
});

describe("the folders a backfill plan covers", () => {
  it.each([
    ["INBOX alone by default", [], "INBOX", ["INBOX"]],
    [
      "pinned mail folders and subfolders",
      ["Work", "Work/Reports"],
      "INBOX",
      ["INBOX", "Work", "Work/Reports"],
    ],
    ["the current folder", [], "Archive", ["Archive", "INBOX"]],
    ["not a local folder", [], "__local__/Drafts", ["INBOX"]],
    [
      "an IMAP folder even outside the tree",
      ["__imap__/acc1/INBOX"],
      "INBOX",
      ["INBOX", "__imap__/acc1/INBOX"],
    ],
    ["not a shared folder", ["~bob/Projects"], "INBOX", ["INBOX"]],
    ["not a calendar by class", ["Agenda"], "INBOX", ["INBOX"]],
    [
      "not the module folders by name, with their subfolders",
      ["Journal/2025", "Contacts"],
      "INBOX",
      ["INBOX"],
    ],
    ["not a folder missing from the tree", ["Gone"], "Gone", ["INBOX"]],
  ])("%s", async (_what, pinned, current, expected) => {
    config.pinnedFolders = pinned;
    useMailStore().currentFolder = current;
    for (const folder of [...pinned, current, "INBOX"])
      cache.desktop.set(folder, [daysAgo(`${folder}-1`, 1)]);
    await computeBackfillPlan();
    expect(jobFolders()).toEqual(expected);
  });

  it("falls back to INBOX alone when the tree cannot be read", async () => {
    config.pinnedFolders = ["Work"];
    useMailStore().mailboxes = null as unknown as FolderTreeNode[];
    cache.desktop.set("Work", [daysAgo("1", 1)]);
    cache.desktop.set("INBOX", [daysAgo("1", 1)]);
    await computeBackfillPlan();
    expect(jobFolders()).toEqual(["INBOX"]);
  });

  it("plans nothing while offline mode is off", async () => {
    config.enabled = false;
    cache.desktop.set("INBOX", [daysAgo("1", 1)]);
    expect(await computeBackfillPlan()).toEqual({ enqueued: 0, scanned: 0 });
    expect(shell.calls).toHaveLength(0);
  });
});

describe("the bodies a backfill plan queues", () => {
  it("gives recent INBOX and pinned mail the higher priorities", async () => {
    useMailStore().currentFolder = "Archive";
    cache.desktop.set("INBOX", [daysAgo("10", 10)]);
    cache.desktop.set("Work", [daysAgo("10", 10), daysAgo("0", 0)]);
    cache.desktop.set("Archive", [daysAgo("600", 600), daysAgo("499", 499)]);
    config.pinnedFolders = ["Work"];
    expect(await computeBackfillPlan()).toEqual({ enqueued: 5, scanned: 5 });
    expect(priorityOf("INBOX", "10")).toBe(890);
    expect(priorityOf("Work", "10")).toBe(690);
    expect(priorityOf("Work", "0")).toBe(700);
    expect(priorityOf("Archive", "600")).toBe(100);
    expect(priorityOf("Archive", "499")).toBe(101);
    expect(cache.jobs[0]).toEqual({
      kind: "mail_body",
      target: "INBOX:10",
      priority: 890,
      payload: { folder: "INBOX", uid: "10" },
    });
  });

  it("asks for missing bodies newest first in chunks of 500 and queues only the missing", async () => {
    cache.desktop.set(
      "INBOX",
      Array.from({ length: 1200 }, (_, n) => daysAgo(String(n), 1200 - n)),
    );
    stored = new Set(["INBOX:1199", "INBOX:5"]);
    const result = await computeBackfillPlan();
    const chunks = missingCalls().map((a) => a.candidateUids as string[]);
    expect(chunks.map((c) => c.length)).toEqual([500, 500, 200]);
    expect(chunks[0][0]).toBe("1199");
    expect(chunks[2].at(-1)).toBe("0");
    expect(missingCalls()[0]).toMatchObject({ accountId: "__ovk__", folder: "INBOX" });
    expect(result).toEqual({ enqueued: 1198, scanned: 1200 });
  });

  it("cuts at the retention except in pinned folders", async () => {
    config.retentionDays = 30;
    config.pinnedFolders = ["Work"];
    cache.desktop.set("INBOX", [daysAgo("new", 29), daysAgo("old", 31)]);
    cache.desktop.set("Work", [daysAgo("new", 29), daysAgo("old", 900)]);
    expect(await computeBackfillPlan()).toEqual({ enqueued: 3, scanned: 3 });
    expect(cache.jobs.map((j) => j.target).sort()).toEqual(["INBOX:new", "Work:new", "Work:old"]);
  });

  it("reads the browser cache when the desktop cache has nothing for the folder", async () => {
    cache.web.set("INBOX", [daysAgo("w1", 2)]);
    expect(await computeBackfillPlan()).toEqual({ enqueued: 1, scanned: 1 });
  });

  it("queues the bodies of an IMAP folder under its account", async () => {
    const folder = "__imap__/acc1/INBOX";
    config.pinnedFolders = [folder];
    cache.desktop.set(folder, [daysAgo("7", 1)]);
    await computeBackfillPlan();
    expect(missingCalls().find((a) => a.folder === folder)).toMatchObject({ accountId: "acc1" });
  });
});

describe("backfill stamps", () => {
  it("skips a folder whose stamp equals its sync position", async () => {
    cache.meta.set("INBOX", { syncID: "s5", lastSync: 1 });
    stamps.set("INBOX", "s5");
    cache.desktop.set("INBOX", [daysAgo("1", 1)]);
    expect(await computeBackfillPlan()).toEqual({ enqueued: 0, scanned: 0 });
    expect(missingCalls()).toHaveLength(0);
  });

  it.each([
    ["no summaries", [], new Set<string>(), "s7"],
    ["every body stored", [daysAgo("1", 1)], new Set(["INBOX:1"]), "s7"],
    ["bodies queued", [daysAgo("1", 1)], new Set<string>(), undefined],
  ])("with %s the stamp becomes %s", async (_what, summaries, have, stamp) => {
    cache.meta.set("INBOX", { syncID: "s7", lastSync: 1 });
    cache.desktop.set("INBOX", summaries);
    stored = have;
    await computeBackfillPlan();
    expect(stamps.get("INBOX")).toBe(stamp);
  });

  it("stamps nothing without a sync position, nor with position 0", async () => {
    cache.meta.set("INBOX", { syncID: "0", lastSync: 1 });
    stamps.set("INBOX", "0");
    cache.desktop.set("INBOX", [daysAgo("1", 1)]);
    stored = new Set(["INBOX:1"]);
    await computeBackfillPlan();
    expect(missingCalls()).toHaveLength(1);
    expect(shell.commands()).not.toContain("offline_backfill_stamp_set");
  });
});
