import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { config } from "../../src/offline/config";
import { markOffline, markOnline } from "../../src/offline/gate";
import * as outbox from "../../src/offline/outbox";
import { backoffMs, drainOnce, startReplayLoop, stopReplayLoop } from "../../src/offline/replay";
import { isRetriable } from "../../src/offline/replayDispatch";
import { useEngine } from "../helpers/engineFiles";
import { installFakeShell } from "../helpers/fakeShell";
import { installFakeOutbox } from "../helpers/fakeOutbox";
import { bodyUids, sentItems, sentOps, signInMail } from "../helpers/mailSession";
import { useZenroServer, waitFor } from "../helpers/zenroServer";

useEngine();
const { server } = useZenroServer();
let shell: ReturnType<typeof installFakeShell>;
let store: ReturnType<typeof installFakeOutbox>;

const raw = (subject: string) =>
  `From: bob@example.test\r\nTo: ann@example.test\r\nSubject: ${subject}\r\n\r\n${subject}\r\n`;

const T0 = 1_800_000_000_000;
const setNow = (ms: number) => vi.setSystemTime(ms);

/** Journals an operation as the observers do. */
const journal = (kind: string, args: Record<string, unknown>) =>
  outbox.enqueue("__ovk__", kind, args);

const subjects = (path: string) =>
  server()
    .mail.account("ann")
    .folders.get(path)!
    .messages.map((m) => m.headers.subject);
const flagsOf = (path: string, uid: number) =>
  server()
    .mail.account("ann")
    .folders.get(path)!
    .messages.find((m) => m.uid === uid)!.flags;

beforeAll(() => {
  config.enabled = true;
});

beforeEach(async () => {
  shell = installFakeShell();
  store = installFakeOutbox(shell);
  config.enabled = true;
  markOnline("test");
  server().mail.load("ann", {
    folders: [
      { path: "INBOX", messages: [1, 2, 3, 4].map((n) => ({ raw: raw(`m${n}`), flags: [] })) },
      "Trash",
      "Archive",
    ],
  });
  await signInMail(server());
});

afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
});

describe("the offline user", () => {
  it("is pinned by the sign-in, through the client core's service", () => {
    expect(shell.commands()).toContain("offline_set_current_user");
    expect(outbox.isUserPinned()).toBe(true);
  });
});

describe("the boot prune", () => {
  it("removes unfinished IMAP-folder entries once per page; a later one is marked done unsent", async () => {
    const old = store.add({
      kind: "flag",
      target: "__imap__/a1/INBOX:1",
      args_json: '{"folder":"__imap__/a1/INBOX","uid":"1","flagged":true}',
      status: "failed",
    });
    await drainOnce();
    expect(store.rows.find((r) => r.id === old)).toBeUndefined();
    const later = await journal("move", { from: "__imap__/a1/INBOX", to: "Archive", uids: ["2"] });
    expect(await drainOnce()).toMatchObject({ done: 1 });
    expect(store.get(later).status).toBe("done");
    expect(sentOps(server())).toEqual([]);
    expect(shell.commands().filter((c) => c === "offline_outbox_all")).toHaveLength(1);
  });
});

describe("replaying each kind", () => {
  it("sends the journal in ts order, each kind as its mail operation", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    let now = T0;
    const at = async (kind: string, args: Record<string, unknown>) => {
      setNow((now += 10));
      return journal(kind, args);
    };
    await at("mark_read", { folder: "INBOX", uids: ["1", "2"], read: true });
    await at("mark_read", { folder: "INBOX", uid: "3", read: false });
    await at("flag", { folder: "INBOX", uid: "3", flagged: true });
    await at("label", {
      folder: "INBOX",
      uid: "3",
      add: ["$label1", "$label2"],
      remove: ["$label3"],
    });
    await at("copy", { from: "INBOX", to: "Archive", uids: ["2"] });
    await at("move", { from: "INBOX", to: "Archive", uids: ["4"] });
    await at("delete", { folder: "INBOX", uids: ["1"] });
    await at("pref_set", { key: "Theme", value: "a<b & c" });
    expect(await drainOnce()).toEqual({ done: 8, failed: 0, conflicts: 0 });
    const marks = sentItems(server(), "messageMark").map((i) => [
      i.attrs.flags,
      i.attrs.mode ?? "",
      bodyUids(i).join(","),
    ]);
    expect(marks).toEqual([
      ["Read", "", "1,2"],
      ["Unread", "", "3"],
      ["Flagged", "", "3"],
      ["$label1", "", "3"],
      ["$label2", "", "3"],
      ["$label3", "delete", "3"],
    ]);
    expect(sentOps(server()).filter((op) => op !== "folderOpen")).toEqual([
      ...marks.map(() => "messageMark"),
      "messageCopy",
      "messageMove",
      "messageMove",
      "prefsStore",
    ]);
    expect(flagsOf("INBOX", 3)).toEqual(["Flagged", "$label1", "$label2"]);
    expect(subjects("Archive")).toEqual(["m2", "m4"]);
    expect(subjects("Trash")).toEqual(["m1"]);
    expect(sentItems(server(), "prefsStore")[0].children[0]).toMatchObject({
      tag: "Theme",
      text: "a<b & c",
    });
    expect(store.rows.every((r) => r.status === "done")).toBe(true);
    vi.useRealTimers();
  });

  it("deletes superseded entries and finishes merged label changes with their carrier", async () => {
    const first = await journal("mark_read", { folder: "INBOX", uids: ["1"], read: true });
    const second = await journal("mark_read", { folder: "INBOX", uids: ["1"], read: false });
    const add = await journal("label", { folder: "INBOX", uid: "2", add: ["$label1"] });
    const remove = await journal("label", { folder: "INBOX", uid: "2", remove: ["$label1"] });
    await drainOnce();
    expect(store.rows.map((r) => r.id)).toEqual([second, remove]);
    expect(first).toBeLessThan(add);
    expect(sentItems(server(), "messageMark").map((i) => [i.attrs.flags, i.attrs.mode])).toEqual([
      ["Unread", undefined],
      ["$label1", "delete"],
    ]);
  });
});

describe("errors", () => {
  it.each<[string, boolean]>([
    ["Session expired", true],
    ["network error: connection reset", true],
    ["Request timeout", true],
    ["connect ECONNREFUSED 127.0.0.1", true],
    ["message not found (network)", true],
    ["message not found", false],
    ["Folder does not exist", false],
    ["Permission denied", false],
    ["something odd", true],
  ])("%s → retriable %s", (message, retriable) => {
    expect(isRetriable(message)).toBe(retriable);
  });

  it("waits 1 s, 2 s, … and at most 60 s between tries, counted from the entry's attempts", async () => {
    expect([0, 1, 2, 5, 6, 9].map(backoffMs)).toEqual([1000, 2000, 4000, 32000, 60000, 60000]);
    vi.useFakeTimers({ toFake: ["Date"] });
    setNow(T0);
    server().switches.opErrorText.messageMark = "network unreachable";
    const id = await journal("flag", { folder: "INBOX", uid: "1", flagged: true });
    await drainOnce();
    expect(store.get(id)).toMatchObject({
      status: "pending",
      attempts: 1,
      next_attempt_at: T0 + 1000,
      last_error: "network unreachable",
    });
    expect(await drainOnce()).toEqual({ done: 0, failed: 0, conflicts: 0 });
    setNow(T0 + 1000);
    await drainOnce();
    expect(store.get(id)).toMatchObject({ attempts: 2, next_attempt_at: T0 + 3000 });
    delete server().switches.opErrorText.messageMark;
    setNow(T0 + 3000);
    expect(await drainOnce()).toEqual({ done: 1, failed: 0, conflicts: 0 });
    expect(flagsOf("INBOX", 1)).toEqual(["Flagged"]);
    vi.useRealTimers();
  });

  it("pauses every due entry for two minutes after five failures in a row", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    setNow(T0);
    server().switches.opErrorText.messageMark = "timeout";
    const ids = [];
    for (const uid of ["1", "2", "3", "4", "5"])
      ids.push(await journal("mark_read", { folder: "INBOX", uids: [uid], read: true }));
    // Journaled while the fifth is being sent: due, but not in this drain's list.
    let late = -1;
    const fifth = ids[4];
    shell.answer("offline_outbox_mark_inflight", (a) => {
      const row = store.get(Number(a.id));
      if (row.status === "pending")
        Object.assign(row, { status: "inflight", attempts: row.attempts + 1 });
      if (Number(a.id) === fifth)
        late = store.add({
          kind: "mark_read",
          target: "INBOX:4",
          args_json: '{"folder":"INBOX","uids":["4"],"read":true}',
        });
      return null;
    });
    await drainOnce();
    expect(ids.map((id) => store.get(id).next_attempt_at)).toEqual(ids.map(() => T0 + 1000));
    expect(store.get(late)).toMatchObject({
      status: "pending",
      next_attempt_at: T0 + 120_000,
      last_error: "circuit-breaker paused",
    });
    vi.useRealTimers();
  });

  it("marks a permanent failure failed with its text, and an unknown kind too", async () => {
    server().switches.opErrorText.messageMove = "Permission denied on Archive";
    const move = await journal("move", { from: "INBOX", to: "Archive", uids: ["1"] });
    const odd = await outbox.enqueue("__ovk__", "bake_cake", {}, { target: "cake" });
    expect(await drainOnce()).toEqual({ done: 0, failed: 2, conflicts: 0 });
    expect(store.get(move)).toMatchObject({
      status: "failed",
      last_error: "Permission denied on Archive",
    });
    expect(store.get(odd)).toMatchObject({
      status: "failed",
      last_error: "unknown kind: bake_cake",
    });
    await waitFor(() => outbox.counts.failed === 2, "counters");
  });

  it("keeps kinds nothing replays pending, with a growing wait", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    setNow(T0);
    const id = await journal("edit_note", { noteId: "n1", contentJson: "{}" });
    await drainOnce();
    expect(store.get(id)).toMatchObject({
      status: "pending",
      next_attempt_at: T0 + 1000,
      last_error: "edit_note handler not yet implemented",
    });
    setNow(T0 + 1000);
    await drainOnce();
    expect(store.get(id).next_attempt_at).toBe(T0 + 3000);
    vi.useRealTimers();
  });

  it("retries a preference while signed out", async () => {
    const id = await journal("pref_set", { key: "Theme", value: "dark" });
    const { getZENROClient } = await import("../../src/core/client");
    getZENROClient().intentionalLogout = true;
    await getZENROClient().logout();
    await drainOnce();
    expect(store.get(id)).toMatchObject({ status: "pending", last_error: "Not connected" });
  });

  it("leaves an entry failed by a crash alone until it is retried", async () => {
    const crashed = store.add({
      kind: "flag",
      target: "INBOX:2",
      args_json: '{"folder":"INBOX","uid":"2","flagged":true}',
      status: "failed",
      attempts: 1,
      last_error:
        "interrupted: the program ended while this change was being sent; retry or delete it",
    });
    expect(await drainOnce()).toEqual({ done: 0, failed: 0, conflicts: 0 });
    expect(store.get(crashed).status).toBe("failed");
    expect(sentOps(server())).toEqual([]);
    await outbox.retry(crashed);
    expect(await drainOnce()).toEqual({ done: 1, failed: 0, conflicts: 0 });
    expect(flagsOf("INBOX", 2)).toEqual(["Flagged"]);
  });
});

describe("the replay loop", () => {
  // Stopping sets the stop flag; only a new start clears it.
  afterEach(() => stopReplayLoop());
  const drains = () => shell.commands().filter((c) => c === "offline_outbox_pending").length;

  it("runs one drain for a kick, the interval and send-now arriving together", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    await journal("mark_read", { folder: "INBOX", uids: ["1"], read: true });
    server().switches.hangMs = 300;
    startReplayLoop();
    window.dispatchEvent(new Event(outbox.KICK_EVENT));
    vi.advanceTimersByTime(15_000);
    expect(await drainOnce()).toEqual({ done: 0, failed: 0, conflicts: 0 });
    await waitFor(() => store.rows[0].status === "done", "the drain");
    expect(drains()).toBe(1);
    server().switches.hangMs = 0;
    vi.advanceTimersByTime(15_000);
    await waitFor(() => drains() === 2, "the interval's drain");
    vi.useRealTimers();
  });

  it("stopReplayLoop removes the listeners and the interval", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    startReplayLoop();
    await waitFor(() => drains() === 1, "the first drain");
    stopReplayLoop();
    expect(vi.getTimerCount()).toBe(0);
    await journal("mark_read", { folder: "INBOX", uids: ["1"], read: true });
    window.dispatchEvent(new Event(outbox.KICK_EVENT));
    markOffline("test");
    markOnline("test");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(drains()).toBe(1);
    vi.useRealTimers();
  });

  it("drains when the gate turns online, and stops a drain when it turns offline", async () => {
    markOffline("test");
    const ids = [
      await journal("mark_read", { folder: "INBOX", uids: ["1"], read: true }),
      await journal("mark_read", { folder: "INBOX", uids: ["2"], read: true }),
    ];
    startReplayLoop();
    expect(await drainOnce()).toEqual({ done: 0, failed: 0, conflicts: 0 });
    shell.answer("offline_outbox_mark_done", (a) => {
      Object.assign(store.get(Number(a.id)), { status: "done" });
      markOffline("lost");
      return null;
    });
    markOnline("back");
    await waitFor(() => store.get(ids[0]).status === "done", "the first replay");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(store.get(ids[1]).status).toBe("pending");
    expect(bodyUids(sentItems(server(), "messageMark")[0])).toEqual(["1"]);
    expect(sentItems(server(), "messageMark")).toHaveLength(1);
  });
});
