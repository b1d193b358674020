import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import type { FolderTreeNode } from "../../src/mail/api/folderTree";
import { useMailStore } from "../../src/mail/store";
import { config } from "../../src/offline/config";
import { installPrefetchTriggers } from "../../src/offline/prefetchTriggers";
import type { PrefetchJob } from "../../src/offline/scheduler";
import { installFakeShell } from "../helpers/fakeShell";

const fake = vi.hoisted(() => ({ jobs: [] as PrefetchJob[], plans: 0 }));

vi.mock("../../src/offline/scheduler", async (original) => ({
  ...(await original<object>()),
  enqueueJob: (job: PrefetchJob) => {
    fake.jobs.push(job);
    return true;
  },
}));
vi.mock("../../src/offline/backfillPlan", async (original) => ({
  ...(await original<object>()),
  computeBackfillPlan: async () => {
    fake.plans += 1;
    return { enqueued: 0, scanned: 0 };
  },
}));

let shell: ReturnType<typeof installFakeShell>;
let uninstall: () => void;
const stored = new Set(["INBOX:2"]);

const node = (path: string, children: FolderTreeNode[] = []) =>
  ({ name: path, path, messages: 0, unseen: 0, type: "folder", children }) as FolderTreeNode;
const delta = (name: string, folder: string, added: unknown[]) =>
  window.dispatchEvent(new CustomEvent(name, { detail: { folder, added, removed: [] } }));
/** Lets the trigger's store reads settle. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(async () => {
  vi.useFakeTimers();
  setActivePinia(createPinia());
  shell = installFakeShell();
  shell.answer("offline_body_missing_uids", (args) =>
    (args.candidateUids as string[]).filter((uid) => !stored.has(`${args.folder}:${uid}`)),
  );
  config.enabled = true;
  fake.jobs.length = 0;
  fake.plans = 0;
  useMailStore().mailboxes = [node("INBOX"), node("Work", [node("Work/Reports")])];
  uninstall = await installPrefetchTriggers();
});

afterEach(() => {
  uninstall();
  shell.uninstall();
  vi.useRealTimers();
});

describe("newly arrived mail", () => {
  it("queues the new uids without a stored body at 999", async () => {
    delta("norva:cache-delta", "INBOX", [{ uid: "1" }, { uid: "2" }, { uid: 3 }]);
    await settle();
    expect(fake.jobs).toEqual([
      {
        kind: "mail_body",
        target: "INBOX:1",
        priority: 999,
        payload: { folder: "INBOX", uid: "1" },
      },
      {
        kind: "mail_body",
        target: "INBOX:3",
        priority: 999,
        payload: { folder: "INBOX", uid: "3" },
      },
    ]);
  });

  it("asks an IMAP folder's account for the bodies", async () => {
    delta("norva-cache-delta", "__imap__/acc1/INBOX", ["9"]);
    await settle();
    const call = shell.calls.find((c) => c.command === "offline_body_missing_uids");
    expect(call?.args).toEqual({
      accountId: "acc1",
      folder: "__imap__/acc1/INBOX",
      candidateUids: ["9"],
    });
    expect(fake.jobs.map((j) => j.target)).toEqual(["__imap__/acc1/INBOX:9"]);
  });

  it("ignores a server folder that is not a top-level mailbox, with a log line", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    delta("norva:cache-delta", "Work/Reports", [{ uid: "1" }]);
    await settle();
    expect(log).toHaveBeenCalledWith("offline: eager-fetch skipped non-mail folder Work/Reports");
    log.mockRestore();
    expect(fake.jobs).toEqual([]);
    expect(shell.calls).toEqual([]);
  });
});

describe("re-planning", () => {
  it("plans once, 30 s after the first of several triggers", async () => {
    delta("norva:cache-delta", "INBOX", []);
    window.dispatchEvent(new CustomEvent("norva-notify", { detail: { kind: "mailSyncComplete" } }));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(fake.plans).toBe(0);
    window.dispatchEvent(new CustomEvent("norva-notify", { detail: { kind: "mailboxList" } }));
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.plans).toBe(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.plans).toBe(1);
  });

  it("plans again when the number of top-level mailboxes changes, not on other notices", async () => {
    window.dispatchEvent(new CustomEvent("norva-notify", { detail: { kind: "newMail" } }));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fake.plans).toBe(0);
    useMailStore().mailboxes.push(node("Archive"));
    await nextTick();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(fake.plans).toBe(1);
  });
});
