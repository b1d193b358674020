// The list's pure parts: filters and sort, the stored sort, the window of
// rendered rows, selection by click, and what drags and menus hand on.
import { describe, expect, it, vi } from "vitest";
import {
  dragImageText,
  draggedUids,
  dragItem,
  emailsPayload,
} from "../../../src/mail/list/dragRows";
import { panelMailboxes } from "../../../src/mail/list/panelMailboxes";
import {
  messageClipboardItems,
  moveSources,
  progressLabel,
  rowsConcerned,
} from "../../../src/mail/list/rowActions";
import {
  displayFolderName,
  nextSort,
  rowFromSearchResult,
  sortFromServer,
  sortToServer,
  threadSummary,
  visibleRows,
  type ListRow,
  type SortState,
} from "../../../src/mail/list/rows";
import {
  clickRow,
  masterState,
  masterToggled,
  prunedToVisible,
} from "../../../src/mail/list/selection";
import { rowWindow, scrollToShow, toLayout, rowHeight } from "../../../src/mail/list/windowing";
import type { FolderTreeNode } from "../../../src/mail/api/folderTree";

function row(uid: string, extra: Partial<ListRow> = {}): ListRow {
  return {
    uid,
    folder: "INBOX",
    from: "",
    to: "",
    cc: "",
    bcc: "",
    subject: "",
    date: new Date(Date.UTC(2026, 0, Number(uid) || 1)),
    size: 0,
    flags: [],
    read: true,
    flagged: false,
    answered: false,
    forwarded: false,
    hasAttachment: false,
    attachments: [],
    preview: "",
    ...extra,
  };
}

const NONE = { starred: false, unread: false, labels: false, hasAttachment: false };
const uids = (rows: ListRow[]) => rows.map((r) => r.uid);

describe("visible rows", () => {
  const source = [
    row("1", { from: "bob", subject: "b", size: 10, flagged: true }),
    row("2", { from: "Zed", subject: "A", size: 300, read: false, hasAttachment: true }),
    row("3", { from: "amy", subject: "c", size: 20, flags: ["$Label2"] }),
    row("4", { from: "carl", subject: "", size: 5, date: undefined }),
  ];

  it.each<[string, Partial<typeof NONE>, SortState, string[]]>([
    ["newest first", {}, { field: "date", reverse: false }, ["3", "2", "1", "4"]],
    ["oldest first", {}, { field: "date", reverse: true }, ["4", "1", "2", "3"]],
    [
      "by sender A to Z, ignoring case",
      {},
      { field: "from", reverse: false },
      ["3", "1", "4", "2"],
    ],
    ["by subject", {}, { field: "subject", reverse: false }, ["4", "2", "1", "3"]],
    ["largest first", {}, { field: "size", reverse: false }, ["2", "3", "1", "4"]],
    ["starred", { starred: true }, { field: "date", reverse: false }, ["1"]],
    ["unread", { unread: true }, { field: "date", reverse: false }, ["2"]],
    ["with labels", { labels: true }, { field: "date", reverse: false }, ["3"]],
    ["with attachments", { hasAttachment: true }, { field: "date", reverse: false }, ["2"]],
  ])("%s", (_, filters, sort, expected) => {
    expect(uids(visibleRows(source, { ...NONE, ...filters }, sort, []))).toEqual(expected);
    expect(source).toHaveLength(4);
  });

  it("breaks date ties by the higher UID and sorts folders by their shown name", () => {
    const same = new Date(Date.UTC(2026, 1, 1));
    const tied = [row("9", { date: same }), row("10", { date: same }), row("2", { date: same })];
    expect(uids(visibleRows(tied, NONE, { field: "date", reverse: false }, []))).toEqual([
      "10",
      "9",
      "2",
    ]);
    const folders = [
      row("1", { folder: "Work" }),
      row("2", { folder: "__imap__/acc/Archive" }),
      row("3", { folder: "__imap__/acc/" }),
      row("4", { folder: "Work" }),
    ];
    expect(uids(visibleRows(folders, NONE, { field: "folder", reverse: false }, []))).toEqual([
      "2",
      "3",
      "4",
      "1",
    ]);
  });

  it("counts a custom label of the user's list", () => {
    const custom = [{ flag: "$Mine", title: "Mine", color: "#123456", editable: true }];
    const rows = [row("1", { flags: ["$Mine"] }), row("2")];
    expect(
      uids(visibleRows(rows, { ...NONE, labels: true }, { field: "date", reverse: false }, custom)),
    ).toEqual(["1"]);
  });
});

describe("the stored sort", () => {
  it.each([
    [
      { field: "INTERNALDATE", order: "desc" },
      { field: "date", reverse: false },
    ],
    [
      { field: "From", order: "asc" },
      { field: "from", reverse: true },
    ],
    [
      { field: "Subject", order: "desc" },
      { field: "subject", reverse: false },
    ],
    [
      { field: "SIZE", order: "asc" },
      { field: "size", reverse: true },
    ],
    [
      { field: "ARRIVAL", order: "desc" },
      { field: "date", reverse: false },
    ],
  ])("reads %j", (stored, expected) => {
    expect(sortFromServer(stored)).toEqual(expected);
    if (stored.field !== "ARRIVAL") expect(sortToServer(sortFromServer(stored))).toEqual(stored);
  });

  it("lists Z to A for a stored ascending sender sort and never stores the folder sort", () => {
    const rows = [row("1", { from: "Anna" }), row("2", { from: "Zoe" })];
    const sort = sortFromServer({ field: "From", order: "asc" });
    expect(uids(visibleRows(rows, NONE, sort, []))).toEqual(["2", "1"]);
    expect(sortToServer({ field: "folder", reverse: true })).toBeNull();
  });

  it("turns the current field round and starts a new one not reversed", () => {
    const fromAsc: SortState = { field: "from", reverse: true };
    expect(nextSort(fromAsc, "from")).toEqual({ field: "from", reverse: false });
    expect(nextSort(fromAsc, "size")).toEqual({ field: "size", reverse: false });
  });
});

describe("folder names and search rows", () => {
  it.each([
    ["INBOX", "INBOX"],
    ["Work/Reports", "Work/Reports"],
    ["__imap__/acc-1/Archive/2025", "Archive/2025"],
    ["__imap__/acc-1/", "INBOX"],
    ["__imap__/acc-1", "INBOX"],
  ])("shows %s as %s", (folder, shown) => {
    expect(displayFolderName(folder)).toBe(shown);
  });

  it("takes a search hit's mailbox as its folder and now for a missing date", () => {
    const now = new Date(2026, 5, 1);
    const hit = {
      uid: "7",
      mailbox: "Work",
      from: "a",
      to: "b",
      subject: "s",
      size: 3,
      flags: ["Answered"],
      read: false,
      flagged: true,
      hasAttachment: true,
      labels: [],
    };
    expect(rowFromSearchResult(hit, now)).toMatchObject({
      uid: "7",
      folder: "Work",
      date: now,
      attachments: [],
      preview: "",
      answered: true,
      flagged: true,
    });
  });

  it("reads an engine thread with an unparsable date as none", () => {
    expect(
      threadSummary({
        id: "t",
        participants: ["A"],
        totalCount: 2,
        latestEmail: { date: "x" },
        folders: ["INBOX", "Sent"],
      }),
    ).toMatchObject({ id: "t", latestDate: undefined, latestSubject: "", folderCount: 2 });
  });

  it("offers the search panel every folder but the grouping ones, with the branch's owner", () => {
    const node = (path: string, children: FolderTreeNode[] = [], owner?: string) =>
      ({ name: path, path, children, owner }) as FolderTreeNode;
    const tree = [
      node("INBOX", [node("INBOX/a")]),
      node("$shared$", [
        node("$shared:bob$", [node("~bob/Projects", [node("~bob/Projects/x")])], "bob"),
      ]),
    ];
    expect(panelMailboxes(tree)).toEqual([
      { name: "INBOX", path: "INBOX", owner: undefined },
      { name: "INBOX/a", path: "INBOX/a", owner: undefined },
      { name: "~bob/Projects", path: "~bob/Projects", owner: "bob" },
      { name: "~bob/Projects/x", path: "~bob/Projects/x", owner: "bob" },
    ]);
  });
});

describe("the window of rendered rows", () => {
  it.each<[string, number, number, number, [number, number]]>([
    ["top of 10,000 comfortable rows", 10000, 0, 48, [0, 38]],
    ["row 1000", 10000, 48000, 48, [975, 1038]],
    ["the end", 10000, 48 * 9990, 48, [9965, 10000]],
    ["a short list", 5, 0, 32, [0, 5]],
    ["scrolled past a shrunk list", 10, 48000, 48, [10, 10]],
  ])("%s", (_, total, top, px, [start, end]) => {
    const w = rowWindow(total, top, 600, px);
    expect([w.start, w.end]).toEqual([start, end]);
    expect(w.topSpace + (w.end - w.start) * px + w.bottomSpace).toBe(total * px);
  });

  it("scrolls just enough to show a row", () => {
    expect(scrollToShow(5, 0, 600, 48)).toBeNull();
    expect(scrollToShow(20, 0, 600, 48)).toBe(20 * 48 + 48 - 600);
    expect(scrollToShow(3, 480, 600, 48)).toBe(144);
  });

  it("knows the layouts' row heights and falls back to comfortable", () => {
    expect(
      ["compact", "comfortable", "twoline", "spacious", "huge", undefined].map((l) =>
        rowHeight(toLayout(l)),
      ),
    ).toEqual([32, 48, 56, 96, 48, 48]);
  });
});

describe("selection by click", () => {
  function store(selected: string[] = []) {
    const s = {
      selectedIds: new Set(selected),
      selectEmail: vi.fn(),
      toggleSelect: vi.fn((uid: string) => {
        if (!s.selectedIds.delete(uid)) s.selectedIds.add(uid);
      }),
      setSelected: vi.fn((uids: Iterable<string>) => (s.selectedIds = new Set(uids))),
    };
    return s;
  }
  const visible = ["a", "b", "c", "d", "e"];
  const keys = (k: Partial<{ shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }> = {}) => ({
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    ...k,
  });

  it("opens the row on Shift without an anchor and makes it the anchor", () => {
    const s = store();
    expect(
      clickRow(s, visible, { uid: "c", folder: "INBOX" }, keys({ shiftKey: true }), null),
    ).toBe("c");
    expect(s.selectEmail).toHaveBeenCalledWith("c", "INBOX");
    expect(s.setSelected).not.toHaveBeenCalled();
  });

  it("selects the range from the anchor either way, keeping what was selected", () => {
    const s = store(["zz"]);
    expect(clickRow(s, visible, { uid: "b", folder: "INBOX" }, keys({ shiftKey: true }), "d")).toBe(
      "d",
    );
    expect([...s.selectedIds].sort()).toEqual(["b", "c", "d", "zz"]);
    expect(s.selectEmail).not.toHaveBeenCalled();
  });

  it("toggles with Ctrl or Meta and moves the anchor", () => {
    const s = store(["a"]);
    expect(clickRow(s, visible, { uid: "a", folder: "X" }, keys({ ctrlKey: true }), "c")).toBe("a");
    expect(clickRow(s, visible, { uid: "e", folder: "X" }, keys({ metaKey: true }), "a")).toBe("e");
    expect([...s.selectedIds]).toEqual(["e"]);
  });

  it("checks the master box by the visible rows and keeps selections outside them", () => {
    expect(masterState(new Set(), visible)).toBe("none");
    expect(masterState(new Set(["a", "x"]), visible)).toBe("some");
    expect(masterState(new Set(visible), visible)).toBe("all");
    expect(masterState(new Set(["x"]), [])).toBe("none");
    expect([...masterToggled(new Set(["a", "x"]), visible)].sort()).toEqual(
      [...visible, "x"].sort(),
    );
    expect([...masterToggled(new Set([...visible, "x"]), visible)]).toEqual(["x"]);
  });

  it("prunes the selection to the visible rows and logs how many went", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    expect([...prunedToVisible(new Set(["a", "x", "y"]), visible)]).toEqual(["a"]);
    expect(info).toHaveBeenCalledWith("[EmailList] Pruning", 2, expect.any(String));
    info.mockRestore();
  });
});

describe("drags, the row menu and the move flow", () => {
  const rows = [
    row("1", { subject: "One", size: 10 }),
    row("2", { subject: "", size: 20 }),
    row("3", { subject: "<b>x</b>" }),
  ];

  it("drags the row alone unless it is selected", () => {
    const selected = new Set(["2", "3"]);
    expect(draggedUids(rows[0], selected)).toEqual(["1"]);
    expect(draggedUids(rows[1], selected)).toEqual(["2", "3"]);
    expect(dragItem(["1"], "INBOX", "INBOX-MM-1")).toEqual({
      type: "message",
      uid: "1",
      sourceFolder: "INBOX",
      sourceFolderHandle: "INBOX-MM-1",
    });
    expect(dragItem(["2", "3"], "INBOX").uids).toEqual(["2", "3"]);
    expect(JSON.parse(emailsPayload(rows.slice(0, 2)))).toEqual([
      { uid: "1", subject: "One", size: 10 },
      { uid: "2", subject: "", size: 20 },
    ]);
  });

  it.each([
    [3, "One", "3 mails"],
    [1, "", "(no subject)"],
    [1, "x".repeat(60), "x".repeat(48)],
  ])("labels a drag of %i with %j as %j", (count, subject, text) => {
    expect(dragImageText(count, subject)).toBe(text);
  });

  it("copies the row alone when it is not selected, else the selection", () => {
    const selected = new Set(["2", "3"]);
    expect(uids(rowsConcerned(rows[0], selected, rows))).toEqual(["1"]);
    expect(uids(rowsConcerned(rows[2], selected, rows))).toEqual(["2", "3"]);
    expect(messageClipboardItems(rows.slice(0, 2), "INBOX")).toEqual([
      {
        filename: "One.eml",
        type: "message/rfc822",
        size: 10,
        partId: "",
        mailbox: "INBOX",
        uid: "1",
      },
      {
        filename: "message.eml",
        type: "message/rfc822",
        size: 20,
        partId: "",
        mailbox: "INBOX",
        uid: "2",
      },
    ]);
  });

  it("collects the moved messages with sender and subject, else the selection in the current folder", () => {
    const listed = [row("1", { from: "a", subject: "s" })];
    expect(
      moveSources(new Map([["INBOX", ["1", "9"]]]), listed, new Set(["1", "9"]), "INBOX"),
    ).toEqual([
      { uid: "1", folder: "INBOX", from: "a", subject: "s" },
      { uid: "9", folder: "INBOX", from: "", subject: "" },
    ]);
    expect(moveSources(new Map(), listed, new Set(["5"]), "Work")).toEqual([
      { uid: "5", folder: "Work" },
    ]);
  });

  it.each([
    ["Archive (picked)", { kind: "ovk", folder: "Archive" }, "Archive (picked)"],
    ["", { kind: "ovk", folder: "Archive" }, "Archive"],
    ["", { kind: "imap", accountId: "acc", mailbox: "INBOX" }, "acc:INBOX"],
  ] as const)("labels the progress of %j to %j", (picked, target, label) => {
    expect(progressLabel(picked, target)).toBe(label);
  });
});
