import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { config } from "../../src/offline/config";
import { REPLAY_MARKER } from "../../src/offline/journal";
import { attachModuleObserver, MODULE_OBSERVERS } from "../../src/offline/moduleObservers";
import { initObservers, observersAttached, teardownObservers } from "../../src/offline/observers";
import { searchState } from "../../src/mail/search";
import { useNotesStore } from "../../src/notes/store";
import { useCalendarStore } from "../../src/calendar/store";
import { installFakeShell } from "../helpers/fakeShell";
import { installFakeOutbox } from "../helpers/fakeOutbox";
import { useMailStoreSession } from "../mail/store/session";

const { server, signIn, waitFor } = useMailStoreSession();
let shell: ReturnType<typeof installFakeShell>;
let outbox: ReturnType<typeof installFakeOutbox>;

/** The journal: kind, target, arguments and status of each entry. */
const journal = () =>
  outbox.rows.map((r) => ({
    kind: r.kind,
    target: r.target,
    args: JSON.parse(r.args_json) as Record<string, unknown>,
    status: r.status,
  }));

/** Waits until the journal holds `n` entries and none is left to settle. */
const settled = async (n: number, done = n) => {
  const reached = () =>
    outbox.rows.length === n && outbox.rows.filter((r) => r.status === "done").length === done;
  await waitFor(reached, `${n} entries, ${done} done`);
  // The fake native store answers at once: a mark still coming lands within a turn.
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(reached()).toBe(true);
  return journal();
};

async function openInbox() {
  const store = await signIn({ cache: false });
  await store.loadMailboxes();
  await store.loadEmails("INBOX");
  store.bulkConfirmSuppressed = true;
  return store;
}

beforeEach(async () => {
  shell = installFakeShell();
  outbox = installFakeOutbox(shell);
  config.enabled = true;
});

afterEach(() => {
  teardownObservers();
  config.enabled = false;
  shell.uninstall();
});

describe("the mail observer", () => {
  it("journals a selection marked read as one entry, done once the server took it", async () => {
    const store = await openInbox();
    await initObservers();
    const [a, b] = store.emails.map((e) => e.uid);
    store.setSelected([a, b]);
    await store.markSelectedAsRead();
    expect(store.selectedIds.size).toBe(0);
    expect(await settled(1)).toEqual([
      {
        kind: "mark_read",
        target: `INBOX:${a},${b}`,
        args: { folder: "INBOX", uids: [a, b], read: true },
        status: "done",
      },
    ]);
    expect(outbox.rows[0].base_ts).toEqual(expect.any(Number));
  });

  it("keeps a failed delete pending, also when the store's error text was already showing", async () => {
    const store = await openInbox();
    await initObservers();
    server().switches.opErrorText.messageMove = "network unreachable";
    const [a, b] = store.emails.map((e) => e.uid);
    store.setSelected([a]);
    await store.deleteSelected();
    expect(store.error).toBe("Failed to delete");
    // The text of the first failure still shows when the second comes.
    await store.deleteEmails([b], "INBOX");
    expect(store.error).toBe("Failed to delete");
    expect(await settled(2, 0)).toEqual([
      {
        kind: "delete",
        target: `INBOX:${a}`,
        args: { folder: "INBOX", uids: [a] },
        status: "pending",
      },
      {
        kind: "delete",
        target: `INBOX:${b}`,
        args: { folder: "INBOX", uids: [b] },
        status: "pending",
      },
    ]);
  });

  it("journals a selection of search results once per folder", async () => {
    const store = await openInbox();
    await initObservers();
    searchState.active = true;
    searchState.results = [
      { uid: "1", mailbox: "INBOX" },
      { uid: "1", mailbox: "Archive" },
      { uid: "2", mailbox: "Archive" },
    ] as typeof searchState.results;
    store.setSelected(["1", "2"]);
    await store.moveSelected("Trash");
    const entries = await settled(2, outbox.rows.filter((r) => r.status === "done").length);
    expect(entries.map((e) => e.args)).toEqual([
      { from: "INBOX", to: "Trash", uids: ["1"] },
      { from: "Archive", to: "Trash", uids: ["1", "2"] },
    ]);
  });

  it("journals a flag and a label change at once, with the opposite of the listed state", async () => {
    const store = await openInbox();
    await initObservers();
    const message = store.emails[0];
    const flagged = message.flagged;
    message.flags = [...message.flags, "$label1"];
    const flagging = store.toggleFlagged("INBOX", message.uid);
    const labelling = store.toggleLabel("INBOX", message.uid, "$label1");
    expect(await Promise.all([flagging, labelling])).toEqual([true, true]);
    expect(await settled(2)).toEqual([
      {
        kind: "flag",
        target: `INBOX:${message.uid}`,
        args: { folder: "INBOX", uid: message.uid, flagged: !flagged },
        status: "done",
      },
      {
        kind: "label",
        target: `INBOX:${message.uid}`,
        args: { folder: "INBOX", uid: message.uid, remove: ["$label1"] },
        status: "done",
      },
    ]);
  });

  it("keeps a flag change pending when the store answers false", async () => {
    const store = await openInbox();
    await initObservers();
    server().switches.opErrorText.messageMark = "timeout";
    expect(await store.toggleLabel("INBOX", store.emails[0].uid, "$label2")).toBe(false);
    expect((await settled(1, 0))[0]).toMatchObject({ kind: "label", status: "pending" });
  });

  it.each<[string, (store: Awaited<ReturnType<typeof openInbox>>) => Promise<unknown>]>([
    ["a flag change of a message not listed", (s) => s.toggleFlagged("INBOX", "999")],
    [
      "a move out of an IMAP folder",
      async (s) => {
        s.currentFolder = "__imap__/acc/INBOX";
        s.setSelected(["1"]);
        await s.moveSelected("Archive");
      },
    ],
    [
      "an action the replay calls",
      (s) => s.deleteEmails(Object.assign(["1"], { [REPLAY_MARKER]: true }), "INBOX"),
    ],
    ["a move without a target", (s) => s.moveSelected("")],
  ])("journals nothing for %s", async (_name, act) => {
    const store = await openInbox();
    await initObservers();
    await act(store);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(outbox.rows).toEqual([]);
  });

  it("is attached only while offline mode is on, and follows the setting without a reload", async () => {
    const store = await openInbox();
    config.enabled = false;
    await initObservers();
    expect(observersAttached()).toBe(false);
    config.enabled = true;
    await waitFor(() => observersAttached(), "the observers");
    await store.toggleFlagged("INBOX", store.emails[0].uid);
    await settled(1);
    config.enabled = false;
    await waitFor(() => !observersAttached(), "the observers to go");
    await store.toggleFlagged("INBOX", store.emails[0].uid);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(outbox.rows).toHaveLength(1);
  });
});

describe("the notes, tasks, contacts and calendar observers", () => {
  it("journal a save at once and keep it when the save fails", async () => {
    await initObservers();
    await expect(useNotesStore().createNote({ id: "n1", title: "Plan" })).rejects.toThrow();
    const lunch = {
      uid: "e7",
      summary: "Lunch",
      dtStart: "20260105T120000Z",
      dtEnd: "20260105T130000Z",
      allDay: false,
    };
    await expect(useCalendarStore().updateEvent(lunch)).rejects.toThrow();
    await expect(useNotesStore().createNote({ title: "first" })).rejects.toThrow();
    await expect(useNotesStore().createNote({ title: "second" })).rejects.toThrow();
    const entries = await settled(4, 0);
    expect(entries.slice(0, 2)).toEqual([
      {
        kind: "edit_note",
        target: "note:n1",
        args: { noteId: "n1", contentJson: '{"id":"n1","title":"Plan"}' },
        status: "pending",
      },
      {
        kind: "edit_calendar",
        target: "event:e7",
        args: { eventId: "e7", ics: JSON.stringify(lunch) },
        status: "pending",
      },
    ]);
    // New items without an id must not supersede each other.
    expect(new Set(entries.slice(2).map((e) => e.target)).size).toBe(2);
    expect(entries[2].target).toMatch(/^note:new-/);
  });

  it("skip a store that cannot be loaded or has no action hooks", async () => {
    const warn = vi.spyOn(console, "warn");
    const base = MODULE_OBSERVERS[0];
    expect(await attachModuleObserver({ ...base, load: async () => ({}) })).toBeNull();
    expect(
      await attachModuleObserver({
        ...base,
        load: () => Promise.reject(new Error("chunk missing")),
      }),
    ).toBeNull();
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
      "[offline] notesObserver: $onAction not present, skipped",
      "[offline] notesObserver: store not loaded, skipped:",
    ]);
  });
});
