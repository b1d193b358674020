// The IMAP store over a recording bridge (the IMAP and offline-store commands
// answered from a small in-memory account), the real engine and desktop cache
// files, with "imap_event" payloads injected as the native side sends them.
import { readFileSync, writeFileSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getWasm } from "../../../src/core/engine";
import { clearCacheEncryption, setCacheUsername } from "../../../src/mail/cache/cacheUser";
import {
  closeDesktopCache,
  getDesktopCachedEmails,
  initDesktopCache,
} from "../../../src/mail/cache/desktopCache";
import { useImapStore, type ImapMailbox, type MessageSummary } from "../../../src/mail/imap";
import { mirrorHeaders } from "../../../src/mail/imap/headerMirror";
import { backfillPriority } from "../../../src/mail/imap/bodies";
import { toEmail } from "../../../src/mail/imap/toEmail";
import { useMailStore } from "../../../src/mail/store";
import { offlineMode } from "../../../src/offline/gate";
import { enqueueJob } from "../../../src/offline/scheduler";
import { loadJobs, type CleaningJob } from "../../../src/settings/cleaning/jobs";
import { applyMoves, evaluateJob } from "../../../src/settings/cleaning/matching";
import {
  notifyCleaningResult,
  notifyMail,
  pushNotifyItem,
} from "../../../src/notifications/policy";
import { useEngine } from "../../helpers/engineFiles";
import { installFakeCacheFiles } from "../../helpers/fakeCacheFiles";

vi.mock("../../../src/offline/scheduler", () => ({ enqueueJob: vi.fn() }));
vi.mock("../../../src/notifications/policy", () => ({
  notifyMail: vi.fn(async () => {}),
  pushNotifyItem: vi.fn(async () => {}),
  notifyCleaningResult: vi.fn(async () => {}),
}));
vi.mock("../../../src/settings/cleaning/jobs", () => ({ loadJobs: vi.fn(async () => []) }));
vi.mock("../../../src/settings/cleaning/matching", () => ({
  evaluateJob: vi.fn(async () => []),
  applyMoves: vi.fn(async () => 0),
}));

useEngine();

const USER = "ann";
const ACCOUNT = {
  id: "a1",
  name: "Work",
  email: "w@example.test",
  imap_host: "imap.example.test",
};
const box = (path: string, type: string, attributes: string[] = []): ImapMailbox => ({
  path,
  name: path.split("/").pop()!,
  mailbox_type: type,
  total: 0,
  unseen: 0,
  children: [],
  attributes,
});
const TREE = [box("INBOX", "inbox", ["\\Inbox"]), box("Archive", "archive", ["\\Archive"])];
const INBOX_KEY = "__imap__/a1/INBOX";
const DAY = 86_400_000;

function message(uid: number, over: Partial<MessageSummary> = {}): MessageSummary {
  return {
    uid: String(uid),
    mailbox: "INBOX",
    subject: `Subject ${uid}`,
    from: [{ name: `Sender ${uid}`, email: `s${uid}@example.test` }],
    to: [{ name: "", email: "w@example.test" }],
    cc: [],
    date: new Date(Date.now() - uid * DAY).toISOString(),
    flags: ["Seen"],
    size: 100,
    has_attachments: false,
    preview: "",
    ...over,
  };
}

let files: ReturnType<typeof installFakeCacheFiles>;
/** What the account holds, by mailbox. */
let server: Record<string, MessageSummary[]>;
/** UIDs whose bodies the offline store holds, by folder key. */
let storedBodies: Record<string, Set<string>>;
/** A listing held until released, by mailbox. */
let held: Map<string, Promise<void>>;

const imapCalls = () => files.commands().filter((c) => c.startsWith("imap_"));
const callsOf = (command: string) => files.calls.filter((c) => c.command === command);
const seenFile = () => `${files.dir}/__imap_seen_uids___cache.json`;

beforeEach(async () => {
  setActivePinia(createPinia());
  files = installFakeCacheFiles();
  server = { INBOX: [message(1), message(2), message(3)], Archive: [] };
  storedBodies = {};
  held = new Map();
  files.answer("imap_list_accounts", () => [ACCOUNT]);
  files.answer("imap_list_mailboxes", () => structuredClone(TREE));
  files.answer("imap_list_messages", async (a) => {
    await held.get(String(a.mailbox));
    return structuredClone(server[String(a.mailbox)] ?? []);
  });
  files.answer("offline_body_missing_uids", (a) =>
    (a.candidateUids as string[]).filter((u) => !storedBodies[String(a.folder)]?.has(u)),
  );
  files.answer("offline_body_get_many", () => []);
  files.answer("offline_body_delete_batch", (a) => (a.uids as string[]).length);
  files.answer("write_cache_file", (a) =>
    writeFile(String(a.filePath), String(a.content)).then(() => true),
  );
  setCacheUsername(USER);
  expect(await initDesktopCache(USER)).toBe(true);
  vi.mocked(loadJobs).mockResolvedValue([]);
  vi.mocked(evaluateJob).mockResolvedValue([]);
  vi.mocked(applyMoves).mockResolvedValue(0);
});

afterEach(async () => {
  vi.useRealTimers();
  vi.clearAllMocks();
  vi.restoreAllMocks();
  offlineMode.value = false;
  localStorage.clear();
  await closeDesktopCache();
  clearCacheEncryption();
  files.remove();
});

/** Starts the store as the layout does; answers it. */
async function started() {
  const imap = useImapStore();
  await imap.init();
  return imap;
}

/** Sends one event and waits until the store has handled it. */
async function sendEvent(payload: unknown, done: () => void) {
  files.emit("imap_event", payload);
  await vi.waitFor(done);
}

const newMail = (mailbox = "INBOX") =>
  JSON.stringify({ type: "new_mail", account_id: "a1", mailbox, count: 1 });
const connection = (healthy: boolean, reason: string) =>
  JSON.stringify({ type: "connection_state", account_id: "a1", mailbox: "INBOX", healthy, reason });

describe("start", () => {
  it("loads the accounts and their trees, stores the trees and listens to the bridge", async () => {
    const imap = await started();
    expect(imap.accounts.map((a) => a.id)).toEqual(["a1"]);
    expect(imap.bridgeOnline).toBe(true);
    expect(imap.mailboxesByAccount.a1.map((m) => m.path)).toEqual(["INBOX", "Archive"]);
    const stored = JSON.parse(localStorage.getItem("norva-offline-imap-mailbox-trees")!) as Record<
      string,
      ImapMailbox[]
    >;
    expect(stored.a1).toHaveLength(2);
    expect(files.listenerCount("imap_event")).toBe(1);
    // The full mirror lists every mailbox and makes their headers searchable.
    await vi.waitFor(() => expect(getDesktopCachedEmails(INBOX_KEY)).toHaveLength(3));
    expect(callsOf("imap_list_messages").map((c) => c.args.mailbox)).toEqual(["INBOX", "Archive"]);
  });
});

describe("selecting an account and opening mailboxes", () => {
  it("offline without a stored tree shows only INBOX and asks the bridge nothing", async () => {
    offlineMode.value = true;
    const imap = useImapStore();
    await imap.selectAccount("a1");
    expect(imap.mailboxes.map((m) => m.path)).toEqual(["INBOX"]);
    expect([imap.activeMailbox, imap.isImapMode, imap.loading]).toEqual(["INBOX", true, false]);
    expect(useMailStore().currentFolder).toBe(INBOX_KEY);
    expect(imapCalls()).toEqual([]);
  });

  it("online without a stored tree loads it, opens the inbox and shows the server's list", async () => {
    const imap = await started();
    localStorage.clear();
    imap.mailboxesByAccount = {};
    await imap.selectAccount("a1");
    expect(imap.mailboxes.map((m) => m.path)).toEqual(["INBOX", "Archive"]);
    expect(imap.activeMailbox).toBe("INBOX");
    expect(useMailStore().emails.map((e) => e.uid)).toEqual(["1", "2", "3"]);
    expect(imap.loading).toBe(false);
  });

  it("does not apply a list that answers after the user switched mailbox", async () => {
    const imap = await started();
    imap.activeAccountId = "a1";
    let release!: () => void;
    held.set("INBOX", new Promise((r) => (release = r)));
    const inbox = imap.selectMailbox("INBOX");
    await vi.waitFor(() =>
      expect(callsOf("imap_list_messages").some((c) => c.args.mailbox === "INBOX")).toBe(true),
    );
    server.Archive = [message(9, { mailbox: "Archive" })];
    await imap.selectMailbox("Archive");
    release();
    await inbox;
    expect(imap.activeMailbox).toBe("Archive");
    expect(imap.emails.map((e) => e.uid)).toEqual(["9"]);
    expect(imap.loading).toBe(false);
  });

  it("drops UIDs gone on the server from the engine cache and the stored bodies, only while the bridge runs", async () => {
    const imap = await started();
    imap.activeAccountId = "a1";
    await imap.selectMailbox("INBOX");
    server.INBOX = [message(1), message(3)];
    imap.bridgeOnline = false;
    await imap.selectMailbox("INBOX");
    expect(getDesktopCachedEmails(INBOX_KEY)).toHaveLength(3);
    expect(callsOf("offline_body_delete_batch")).toEqual([]);
    imap.bridgeOnline = true;
    await imap.selectMailbox("INBOX");
    expect(
      getDesktopCachedEmails(INBOX_KEY)
        .map((e) => String(e.uid))
        .sort(),
    ).toEqual(["1", "3"]);
    expect(callsOf("offline_body_delete_batch").map((c) => c.args)).toEqual([
      { accountId: "a1", folder: INBOX_KEY, uids: ["2"] },
    ]);
  });

  it("keeps the cached view when the listing fails, and ends loading", async () => {
    const imap = await started();
    imap.activeAccountId = "a1";
    await imap.selectMailbox("INBOX");
    files.fail("imap_list_messages", "IMAP connect: connection refused");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await imap.selectMailbox("INBOX");
    expect(imap.emails.map((e) => e.uid).sort()).toEqual(["1", "2", "3"]);
    expect(imap.loading).toBe(false);
    expect(warn).toHaveBeenCalledWith(
      "[IMAP] opening",
      "INBOX",
      "failed:",
      expect.stringContaining("connection refused"),
    );
  });

  it("queues a prefetch for each missing body, recent mail first", async () => {
    const imap = await started();
    imap.activeAccountId = "a1";
    storedBodies[INBOX_KEY] = new Set(["2"]);
    await imap.selectMailbox("INBOX");
    expect(vi.mocked(enqueueJob).mock.calls.map(([job]) => job)).toEqual([
      {
        kind: "mail_body",
        target: `${INBOX_KEY}:1`,
        priority: 599,
        payload: { folder: INBOX_KEY, uid: "1" },
      },
      {
        kind: "mail_body",
        target: `${INBOX_KEY}:3`,
        priority: 597,
        payload: { folder: INBOX_KEY, uid: "3" },
      },
    ]);
  });

  it("fills bodies from the offline store in chunks of 40, newest first", async () => {
    const imap = await started();
    imap.activeAccountId = "a1";
    server.INBOX = Array.from({ length: 45 }, (_, i) => message(45 - i));
    files.answer("offline_body_get_many", (a) =>
      (a.uids as string[])
        .filter((uid) => Number(uid) % 2 === 0)
        .map((uid) => ({
          uid,
          html: `<p>body ${uid}</p>`,
          text: null,
          headers_json: JSON.stringify({
            attachments: [{ filename: "a.pdf" }],
            messageId: `<${uid}@x>`,
          }),
        })),
    );
    await imap.selectMailbox("INBOX");
    const asked = callsOf("offline_body_get_many").map((c) => c.args.uids as string[]);
    expect(asked.map((uids) => uids.length)).toEqual([40, 5]);
    // Message n is n days old: the newest are the smallest numbers.
    expect(asked[0].slice(0, 3)).toEqual(["1", "2", "3"]);
    const two = imap.emails.find((e) => e.uid === "2")!;
    expect([two.html, two.messageId, two.attachments]).toEqual([
      "<p>body 2</p>",
      "<2@x>",
      [{ filename: "a.pdf" }],
    ]);
    expect(imap.emails.find((e) => e.uid === "3")!.html).toBeUndefined();
  });

  it("drops a message moved to another system from the list, the cache and the store", async () => {
    const imap = await started();
    await imap.selectAccount("a1");
    imap.selectedEmailUid = "2";
    window.dispatchEvent(
      new CustomEvent("norva:cross-system-mail-moved", { detail: { folder: INBOX_KEY, uid: "2" } }),
    );
    expect(imap.emails.map((e) => e.uid)).toEqual(["1", "3"]);
    expect(imap.selectedEmailUid).toBeNull();
    expect(
      getDesktopCachedEmails(INBOX_KEY)
        .map((e) => String(e.uid))
        .sort(),
    ).toEqual(["1", "3"]);
    await vi.waitFor(() =>
      expect(callsOf("offline_body_delete_batch").map((c) => c.args)).toEqual([
        { accountId: "a1", folder: INBOX_KEY, uids: ["2"] },
      ]),
    );
  });

  it.each([
    [0, 600],
    [0.9, 600],
    [1, 599],
    [499, 101],
    [500, 100],
    [2000, 100],
  ])("a body %s days old is prefetched with priority %s", (days, priority) => {
    const now = Date.UTC(2026, 11, 16);
    expect(backfillPriority(new Date(now - days * DAY), now)).toBe(priority);
  });

  it("exits IMAP mode and lets the mail store reopen INBOX", async () => {
    const imap = await started();
    await imap.selectAccount("a1");
    imap.exitImapMode();
    expect([imap.isImapMode, imap.activeAccountId, imap.activeMailbox]).toEqual([
      false,
      null,
      null,
    ]);
    expect(imap.mailboxes).toEqual([]);
    expect(useMailStore().currentFolder).toBe("INBOX");
  });
});

describe("mirroring headers into the engine", () => {
  it("writes only new or changed rows; flags compare without $HasAttachment and case", async () => {
    const rows = () => server.INBOX.map((m) => toEmail(m, INBOX_KEY));
    server.INBOX[2].flags = ["Seen", "$Label1"];
    expect(await mirrorHeaders(INBOX_KEY, rows())).toBe(3);
    const writes = vi.spyOn(getWasm() as Record<string, () => unknown>, "cacheIndexAndStore");
    expect(await mirrorHeaders(INBOX_KEY, rows())).toBe(0);
    expect(writes).not.toHaveBeenCalled();
    server.INBOX[0].flags = ["Seen", "$HasAttachment"];
    server.INBOX[2].flags = ["Seen", "$label1"];
    expect(await mirrorHeaders(INBOX_KEY, rows())).toBe(0);
    server.INBOX[1].flags = ["Seen", "Flagged"];
    expect(await mirrorHeaders(INBOX_KEY, rows())).toBe(1);
    expect(writes).toHaveBeenCalledTimes(1);
  });
});

describe("live events", () => {
  it("takes the first new_mail of a mailbox as its baseline and announces nothing", async () => {
    await started();
    await sendEvent(newMail(), () => expect(callsOf("imap_list_messages").length).toBe(3));
    await new Promise((r) => setTimeout(r, 20));
    expect(notifyMail).not.toHaveBeenCalled();
    expect(enqueueJob).not.toHaveBeenCalled();
  });

  it("announces three new messages with their fields and runs the account's cleaning jobs", async () => {
    const imap = await started();
    await imap.selectAccount("a1");
    const listed = imap.emails[0];
    await sendEvent(newMail(), () => expect(callsOf("imap_list_messages").length).toBe(4));
    const job = (id: string, over: Partial<CleaningJob>): CleaningJob => ({
      id,
      accountId: "a1",
      name: `Job ${id}`,
      enabled: true,
      sourceFolders: [],
      fields: ["from"],
      keywords: ["x"],
      mode: "any" as const,
      targetFolder: "Archive",
      lookbackDays: 20,
      ...over,
    });
    vi.mocked(loadJobs).mockResolvedValue([
      job("run", {}),
      job("off", { enabled: false }),
      job("other-account", { accountId: "a2" }),
      job("other-source", { sourceFolders: ["Lists"] }),
      job("inbox-only", { sourceFolders: ["INBOX"], targetFolder: "" }),
    ]);
    vi.mocked(evaluateJob).mockImplementation(async (j, msgs) =>
      j.id === "run" ? msgs.slice(0, 2) : [],
    );
    vi.mocked(applyMoves).mockResolvedValue(2);
    server.INBOX = [
      message(6, { flags: ["\\Flagged"] }),
      message(5, { flags: [] }),
      message(4, { from: [], flags: ["$label1"] }),
      ...server.INBOX,
    ];
    await sendEvent(newMail(), () => expect(notifyCleaningResult).toHaveBeenCalled());
    expect(vi.mocked(notifyMail).mock.calls.map(([e]) => e)).toEqual(
      [6, 5, 4].map((uid) => ({
        source: { kind: "imap", accountId: "a1" },
        mailbox: "INBOX",
        mailboxName: "INBOX",
        mailboxAttributes: ["\\Inbox"],
        sourceLabel: "Work",
        uid: String(uid),
        subject: `Subject ${uid}`,
        fromName: uid === 4 ? "" : `Sender ${uid}`,
        fromEmail: uid === 4 ? "" : `s${uid}@example.test`,
        isFlagged: uid === 6,
      })),
    );
    expect(vi.mocked(evaluateJob).mock.calls.map(([j, msgs]) => [j.id, msgs.length])).toEqual([
      ["run", 3],
      ["inbox-only", 3],
    ]);
    expect(vi.mocked(applyMoves).mock.calls[0].slice(0, 3)).toEqual([
      "a1",
      expect.any(Array),
      "Archive",
    ]);
    expect(notifyCleaningResult).toHaveBeenCalledWith({
      accountId: "a1",
      jobId: "run",
      jobName: "Job run",
      sourceMailbox: "INBOX",
      destMailbox: "Archive",
      matched: 2,
      moved: 2,
    });
    // The open mailbox shows the new mail.
    await vi.waitFor(() =>
      expect(imap.emails.map((e) => e.uid).slice(0, 4)).toEqual(["6", "5", "4", "1"]),
    );
    expect(imap.emails[3]).toBe(listed);
  });

  it("prefetches 30 new messages with priority 999 without announcing them", async () => {
    await started();
    await sendEvent(newMail(), () => expect(callsOf("imap_list_messages").length).toBe(3));
    await vi.waitFor(() => expect(existsSeenFile()).toBe(true));
    const fresh = Array.from({ length: 30 }, (_, i) => message(100 + i));
    server.INBOX = [...fresh, ...server.INBOX];
    storedBodies[INBOX_KEY] = new Set(["100"]);
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await sendEvent(newMail(), () => expect(enqueueJob).toHaveBeenCalledTimes(29));
    expect(vi.mocked(enqueueJob).mock.calls.every(([job]) => job.priority === 999)).toBe(true);
    expect(notifyMail).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledWith("[IMAP] 30 new in INBOX: re-baselined silently");
  });

  it("gives one notice for a connection lost twice and replaces it on recovery", async () => {
    await started();
    const warn = vi.spyOn(console, "warn");
    await sendEvent(connection(true, "idle connected"), () => undefined);
    await sendEvent(connection(false, "IMAP connect: timed out"), () =>
      expect(pushNotifyItem).toHaveBeenCalledTimes(1),
    );
    await sendEvent(connection(false, "IMAP connect: timed out"), () => undefined);
    await new Promise((r) => setTimeout(r, 20));
    await sendEvent(connection(true, "idle connected"), () =>
      expect(pushNotifyItem).toHaveBeenCalledTimes(2),
    );
    expect(vi.mocked(pushNotifyItem).mock.calls.map(([item]) => item)).toEqual([
      {
        id: "connection::imap::a1::lost",
        kind: "system",
        title: "Work disconnected",
        body: "Reconnecting… (IMAP connect: timed out)",
        meta: "IMAP",
        persistent: true,
        actions: [],
      },
      {
        id: "connection::imap::a1::reconnected",
        kind: "system",
        title: "Work reconnected",
        body: "IMAP connection restored.",
        meta: "IMAP",
        persistent: false,
        auto_dismiss_ms: 6000,
        actions: [],
      },
    ]);
    expect(callsOf("notify_center_dismiss").map((c) => c.args.id)).toEqual([
      "connection::imap::a1::reconnected",
      "connection::imap::a1::lost",
    ]);
    expect(warn).not.toHaveBeenCalled();
  });

  it("logs and ignores a payload that does not parse", async () => {
    await started();
    // The full mirror at start lists both mailboxes.
    await vi.waitFor(() => expect(callsOf("imap_list_messages")).toHaveLength(2));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const before = files.calls.length;
    for (const bad of ["{not json", JSON.stringify({ type: "new_mail" }), 42]) {
      await sendEvent(bad, () =>
        expect(warn).toHaveBeenCalledWith("[IMAP] ignoring an event that does not parse:", bad),
      );
    }
    expect(files.calls.slice(before)).toEqual([]);
  });
});

function existsSeenFile(): boolean {
  try {
    readFileSync(seenFile());
    return true;
  } catch {
    return false;
  }
}

describe("the seen-UID baseline", () => {
  it("is written 500 ms after the last change to the file of __imap_seen_uids__", async () => {
    await started();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    files.emit("imap_event", newMail());
    files.emit("imap_event", newMail("Archive"));
    // The handling waits on nothing but answers; no time passes.
    for (let i = 0; i < 50; i++) await vi.advanceTimersByTimeAsync(0);
    expect(callsOf("imap_list_messages").length).toBe(4);
    await vi.advanceTimersByTimeAsync(499);
    expect(callsOf("write_cache_file")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(callsOf("write_cache_file")).toHaveLength(1);
    expect(callsOf("write_cache_file")[0].args.filePath).toBe(seenFile());
    expect(JSON.parse(String(callsOf("write_cache_file")[0].args.content))).toEqual({
      "a1\0INBOX": ["1", "2", "3"],
      "a1\0Archive": [],
    });
  });

  it("is read back with a leading byte-order mark, and a cut list still knows older UIDs", async () => {
    const kept = Array.from({ length: 50_000 }, (_, i) => String(1000 + i));
    writeFileSync(seenFile(), "\ufeff" + JSON.stringify({ "a1\0INBOX": kept }));
    // 5 is below the kept range (known), 51000 is new.
    server.INBOX = [message(51000), message(1000), message(5)];
    await started();
    await sendEvent(newMail(), () => expect(notifyMail).toHaveBeenCalled());
    expect(vi.mocked(notifyMail).mock.calls.map(([e]) => e.uid)).toEqual(["51000"]);
  });
});
