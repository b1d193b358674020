import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { config, DEFAULT_OFFLINE_CONFIG } from "../../src/offline/config";
import * as outbox from "../../src/offline/outbox";
import { clientServices } from "../../src/core/services";
import { installFakeShell } from "../helpers/fakeShell";
import { installFakeOutbox } from "../helpers/fakeOutbox";
import { recordEvents, waitFor } from "../helpers/zenroServer";

let shell: ReturnType<typeof installFakeShell>;
let store: ReturnType<typeof installFakeOutbox>;

beforeEach(() => {
  shell = installFakeShell();
  store = installFakeOutbox(shell);
  config.enabled = true;
  Object.assign(outbox.counts, { pending: 0, inflight: 0, failed: 0, conflict: 0, done: 0 });
});

afterEach(() => {
  shell.uninstall();
  Object.assign(config, { ...DEFAULT_OFFLINE_CONFIG, pinnedFolders: [] });
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("target keys", () => {
  it.each<[string, Record<string, unknown>, string]>([
    ["mark_read", { folder: "INBOX", uids: ["3", "5"], read: true }, "INBOX:3,5"],
    ["mark_read", { folder: "INBOX", uid: "7", read: false }, "INBOX:7"],
    ["delete", { folder: "Work", uids: ["1"] }, "Work:1"],
    ["flag", { folder: "INBOX", uid: "4", flagged: true }, "INBOX:4"],
    ["label", { folder: "INBOX", uid: "4", add: ["$label1"] }, "INBOX:4"],
    ["move", { from: "INBOX", to: "Archive", uids: ["1", "2"] }, "INBOX→Archive:1,2"],
    ["copy", { from: "INBOX", to: "Archive", uids: ["9"] }, "INBOX→Archive:9"],
    ["edit_note", { noteId: "n1", contentJson: "{}" }, "note:n1"],
    ["edit_task", { taskId: "t1" }, "task:t1"],
    ["edit_contact", { contactId: "c1" }, "contact:c1"],
    ["edit_calendar", { eventId: "e1", ics: "" }, "event:e1"],
    ["save_draft", { draftId: "d1" }, "draft:d1"],
    ["file_upload", { path: "/a.txt" }, "file:/a.txt"],
    ["file_delete", { path: "/a.txt" }, "file:/a.txt"],
    ["file_rename", { path: "/a.txt" }, "file:/a.txt"],
    ["file_acl_change", { path: "/d" }, "file:/d"],
    ["share_change", { path: "/d" }, "file:/d"],
    ["subscribe", { path: "/d" }, "file:/d"],
    ["unsubscribe", { path: "/d" }, "file:/d"],
    ["file_move", { from: "/a", to: "/b" }, "file:/a→/b"],
    ["pref_set", { key: "Theme", value: "dark" }, "pref:Theme"],
  ])("%s %j → %s", (kind, args, key) => {
    expect(outbox.targetKey(kind, args)).toBe(key);
  });

  it("gives an unknown kind the time of now", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_700_000_123_456);
    expect(outbox.targetKey("bake_cake", {})).toBe("unknown:1700000123456");
  });
});

describe("enqueue", () => {
  it("answers −1 without a native call while offline mode is off", async () => {
    config.enabled = false;
    expect(await outbox.enqueue("__ovk__", "mark_read", { folder: "INBOX", uids: ["1"] })).toBe(-1);
    expect(shell.calls).toEqual([]);
  });

  it("stores the kind, target, JSON arguments and base time, announces the entry and refreshes the counters", async () => {
    const heard = recordEvents(outbox.ENQUEUED_EVENT);
    const id = await outbox.enqueue(
      "__ovk__",
      "flag",
      { folder: "INBOX", uid: "4", flagged: true },
      { baseTs: 42 },
    );
    const second = await outbox.enqueue("__ovk__", "flag", { uid: "4" }, { target: "mine" });
    expect(store.get(id)).toMatchObject({
      kind: "flag",
      target: "INBOX:4",
      args_json: '{"folder":"INBOX","uid":"4","flagged":true}',
      base_ts: 42,
    });
    expect(store.get(second)).toMatchObject({ target: "mine", base_ts: null });
    expect(heard.seen).toEqual([
      { name: outbox.ENQUEUED_EVENT, detail: { id, kind: "flag", target: "INBOX:4" } },
      { name: outbox.ENQUEUED_EVENT, detail: { id: second, kind: "flag", target: "mine" } },
    ]);
    heard.stop();
    await waitFor(() => outbox.counts.pending === 2, "counters");
    expect(outbox.queueLength.value).toBe(2);
  });
});

describe("lists and marks", () => {
  it("converts native rows, an unreadable argument text into an empty object", async () => {
    const id = store.add({ kind: "x", target: "t", args_json: "{not json", base_ts: 5 });
    const [op] = await outbox.pending();
    expect(op).toEqual({
      id,
      ts: store.get(id).ts,
      accountId: "__ovk__",
      kind: "x",
      target: "t",
      args: {},
      baseTs: 5,
      status: "pending",
      attempts: 0,
      nextAttemptAt: store.get(id).ts,
      lastError: null,
      doneTs: null,
    });
  });

  it("refreshes the counters after every mark but the one to inflight", async () => {
    const ids = [1, 2, 3, 4].map(() => store.add({ kind: "flag", target: "t", args_json: "{}" }));
    await outbox.markInflight(ids[0]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(shell.commands()).not.toContain("offline_outbox_counts");
    await outbox.markDone(ids[0]);
    await outbox.markFailed(ids[1], "boom");
    await outbox.markConflict(ids[2], "newer on the server");
    await outbox.markPending(ids[3], Date.now() + 1000, "later");
    await waitFor(() => outbox.counts.done === 1 && outbox.counts.conflict === 1, "counters");
    expect({ ...outbox.counts }).toEqual({
      pending: 1,
      inflight: 0,
      failed: 1,
      conflict: 1,
      done: 1,
    });
    expect(outbox.queueLength.value).toBe(3);
  });

  it("keeps the old counters when they cannot be read", async () => {
    outbox.counts.pending = 9;
    shell.fail("offline_outbox_counts", "offline: no current user");
    await outbox.refreshCounts();
    expect(outbox.counts.pending).toBe(9);
  });

  it("cancel deletes; retry makes a failed entry due now and asks for a replay", async () => {
    const gone = store.add({ kind: "flag", target: "t", args_json: "{}" });
    const failed = store.add({
      kind: "flag",
      target: "t",
      args_json: "{}",
      status: "failed",
      last_error: "interrupted",
      next_attempt_at: 1,
    });
    expect(await outbox.cancel(gone)).toBe(true);
    expect(await outbox.cancel(gone)).toBe(false);
    const kicks = recordEvents(outbox.KICK_EVENT);
    const before = Date.now();
    await outbox.retry(failed);
    expect(store.get(failed)).toMatchObject({ status: "pending", last_error: null });
    expect(store.get(failed).next_attempt_at).toBeGreaterThanOrEqual(before);
    expect(kicks.names()).toEqual([outbox.KICK_EVENT]);
    kicks.stop();
    expect(outbox.counts).toMatchObject({ pending: 1, failed: 0 });
  });
});

describe("the pinned user", () => {
  it("is announced once, through the client core's service too", async () => {
    const kicks = recordEvents(outbox.KICK_EVENT);
    expect(outbox.isUserPinned()).toBe(false);
    clientServices().markUserPinned();
    outbox.markUserPinned();
    await outbox.whenUserPinned();
    expect(outbox.isUserPinned()).toBe(true);
    expect(kicks.names()).toEqual([outbox.KICK_EVENT]);
    kicks.stop();
  });
});
