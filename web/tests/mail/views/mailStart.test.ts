// The order of the mail screen's start and how each step's failure stays
// its own; the ribbon helpers for the selection.
import { describe, expect, it, vi } from "vitest";
import { startMailPage, type MailStartSteps } from "../../../src/mail/views/mailStart";
import {
  deleteGroups,
  folderTitle,
  steppedEmail,
  type FolderTitleState,
} from "../../../src/mail/views/mailRibbon";
import { autoSelectTarget } from "../../../src/mail/views/autoSelect";
import { paneContent } from "../../../src/mail/views/readingPane";
import type { MailEntry } from "../../../src/mail/store";

/** Steps that log their calls; `fail` names steps that reject. */
function steps(prefs: Record<string, string>, fail: string[] = []) {
  const calls: string[] = [];
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const step = (name: string, wait?: Promise<void>) =>
    vi.fn(async () => {
      calls.push(name);
      if (wait) await wait;
      if (fail.includes(name)) throw new Error(`${name} broke`);
    });
  const ribbon = {
    setHiddenButtons: vi.fn(),
    setInlineHidden: vi.fn(),
    setFullyHidden: vi.fn(),
  };
  let conversation = false;
  const all: MailStartSteps = {
    registerAsyncHandlers: () => void calls.push("handlers"),
    loadPreferences: step("preferences", gate),
    loadLabels: step("labels"),
    pref: (name) => prefs[name] ?? "",
    ribbon,
    conversationMode: () => conversation,
    toggleConversationMode: () => {
      calls.push("conversation");
      conversation = !conversation;
    },
    loadMailboxes: step("mailboxes"),
    loadInbox: step("inbox"),
    importLiveEnrichment: step("liveEnrichment"),
    syncAllCachedFolders: step("sync"),
    runStaleSweep: step("sweep"),
    initLocalIndex: step("localIndex"),
    initContactsIndex: step("contactsIndex"),
  };
  return { all, calls, ribbon, release };
}

describe("mail screen start", () => {
  it("runs the steps in order, the cache chain after both loads", async () => {
    const { all, calls, ribbon, release } = steps({
      ThreadLoadMode: "Auto",
      NorvaBarRibbonHidden: '["more","pdf"]',
      NorvaBarInlineHidden: '{"mailListTop":true,"mailFolderPanel":false}',
      NorvaBarRibbonFullyHidden: "true",
    });
    const started = startMailPage(all);
    await Promise.resolve();
    // Preferences and labels start together; nothing else before both end.
    expect(calls).toEqual(["handlers", "preferences", "labels"]);
    release();
    const { chain } = await started;
    await chain;
    expect(calls).toEqual([
      "handlers",
      "preferences",
      "labels",
      "conversation",
      "mailboxes",
      "inbox",
      "liveEnrichment",
      "localIndex",
      "contactsIndex",
      "sync",
      "sweep",
    ]);
    expect(ribbon.setHiddenButtons).toHaveBeenCalledWith(["more", "pdf"]);
    expect(ribbon.setInlineHidden).toHaveBeenCalledWith({
      mailListTop: true,
      mailFolderPanel: false,
    });
    expect(ribbon.setFullyHidden).toHaveBeenCalledWith(true);
  });

  it("keeps the local ribbon settings for bad or missing server values", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { all, ribbon, calls, release } = steps({
      NorvaBarRibbonHidden: "[not json",
      NorvaBarInlineHidden: '["a list"]',
      ThreadLoadMode: "none",
    });
    release();
    await (
      await startMailPage(all)
    ).chain;
    expect(ribbon.setHiddenButtons).not.toHaveBeenCalled();
    expect(ribbon.setInlineHidden).not.toHaveBeenCalled();
    expect(ribbon.setFullyHidden).not.toHaveBeenCalled();
    expect(calls).not.toContain("conversation");
    expect(error.mock.calls.map((c) => String(c[0]))).toEqual([
      "[MailView] NorvaBarRibbonHidden unreadable:",
      "[MailView] NorvaBarInlineHidden unreadable:",
    ]);
    error.mockRestore();
  });

  it("logs each failed step and goes on", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { all, calls, release } = steps({}, ["inbox", "sync", "sweep", "localIndex"]);
    release();
    await (
      await startMailPage(all)
    ).chain;
    expect(calls).toContain("contactsIndex");
    expect(calls.slice(-2)).toEqual(["sync", "sweep"]);
    expect(error.mock.calls.map((c) => String(c[0]))).toEqual(
      expect.arrayContaining([
        "[MailView] INBOX failed:",
        "[MailView] local index failed:",
        "[cacheChain] sync failed:",
        "[cacheChain] stale sweep failed:",
      ]),
    );
    error.mockRestore();
  });
});

const entry = (uid: string, folder: string, date?: number) =>
  ({ uid, folder, date: date === undefined ? undefined : new Date(date) }) as MailEntry;

describe("mail ribbon helpers", () => {
  const base: FolderTitleState = {
    imapMode: false,
    accountName: "",
    imapMailbox: null,
    imapMailboxes: [],
    mailboxName: "",
    currentFolder: "",
    unread: 0,
    inboxDefault: "Inbox",
  };
  const box = (path: string, name: string, children: FolderTitleState["imapMailboxes"] = []) => ({
    path,
    name,
    children: [...children],
    mailbox_type: "",
    total: 0,
    unseen: 0,
    attributes: [],
  });

  it.each<[string, Partial<FolderTitleState>, string]>([
    ["the mailbox name", { mailboxName: "Work", currentFolder: "Work" }, "Work"],
    ["the path without a name", { currentFolder: "Work/Old" }, "Work/Old"],
    ["the default text", {}, "Inbox"],
    ["the unread count", { mailboxName: "Inbox", unread: 3 }, "Inbox 3"],
    [
      "the account and the IMAP name",
      {
        imapMode: true,
        accountName: "Home",
        imapMailbox: "Lists/Dev",
        imapMailboxes: [box("Lists", "Lists", [box("Lists/Dev", "Dev")])],
      },
      "Home — Dev",
    ],
    ["the IMAP path", { imapMode: true, accountName: "Home", imapMailbox: "Odd" }, "Home — Odd"],
    ["the IMAP mailbox alone", { imapMode: true, imapMailbox: "Odd", unread: 2 }, "Odd 2"],
    ["INBOX without an IMAP mailbox", { imapMode: true }, "INBOX"],
  ])("titles the folder group with %s", (_, state, title) => {
    expect(folderTitle({ ...base, ...state })).toBe(title);
  });

  it("steps to the neighbour, and not past either end", () => {
    const list = [entry("1", "INBOX"), entry("2", "INBOX"), entry("3", "INBOX")];
    expect(steppedEmail(list, list[1], 1)?.uid).toBe("3");
    expect(steppedEmail(list, list[1], -1)?.uid).toBe("1");
    expect(steppedEmail(list, list[0], -1)).toBeNull();
    expect(steppedEmail(list, list[2], 1)).toBeNull();
    expect(steppedEmail([], list[0], 1)).toBeNull();
    expect(steppedEmail(list, null, 1)).toBeNull();
  });

  it("deletes in the second folder when the first fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const deleted: string[] = [];
    const mail = {
      deleteEmails: vi.fn(async (uids: string[], folder: string) => {
        if (folder === "INBOX") throw new Error("refused");
        deleted.push(`${folder}:${uids.join(",")}`);
      }),
    };
    await deleteGroups(
      mail as never,
      new Map([
        ["INBOX", ["1", "2"]],
        ["Work", ["7"]],
      ]),
    );
    expect(mail.deleteEmails).toHaveBeenCalledTimes(2);
    expect(deleted).toEqual(["Work:7"]);
    expect(String(error.mock.calls[0][0])).toBe("[ribbon] delete failed:");
    error.mockRestore();
  });

  it("auto-selects the newest message only when every condition holds", () => {
    const emails = [entry("1", "INBOX", 100), entry("2", "Work", 300), entry("3", "INBOX")];
    const all = { onMailRoute: true, wanted: true, selected: false, searchActive: false, emails };
    expect(autoSelectTarget(all)?.uid).toBe("2");
    for (const off of [
      { onMailRoute: false },
      { wanted: false },
      { selected: true },
      { searchActive: true },
      { emails: [] },
    ])
      expect(autoSelectTarget({ ...all, ...off })).toBeNull();
  });

  it.each([
    [{ attachmentSearch: true, searchActive: true }, "tiles"],
    [{ attachmentSearch: true, searchActive: true, tilePicked: true }, "viewer"],
    [{ attachmentSearch: true, searchActive: false }, "viewer"],
    [
      { attachmentSearch: true, searchActive: true, conversationMode: true, threadSelected: true },
      "tiles",
    ],
    [{ conversationMode: true, threadSelected: true }, "conversation"],
    [{ conversationMode: true }, "viewer"],
    [{}, "viewer"],
  ])("shows in the reading pane for %o: %s", (state, content) => {
    const none = {
      attachmentSearch: false,
      searchActive: false,
      tilePicked: false,
      conversationMode: false,
      threadSelected: false,
    };
    expect(paneContent({ ...none, ...state })).toBe(content);
  });
});
