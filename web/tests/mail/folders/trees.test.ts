import { describe, expect, it } from "vitest";
import type { FolderTreeNode } from "../../../src/mail/api/folderTree";
import type { ImapMailbox } from "../../../src/mail/imap";
import {
  ancestorPaths,
  buildImapTree,
  mailboxesBelow,
  renamedImapPath,
  visibleImapRows,
  type ImapTreeNode,
} from "../../../src/mail/folders/imapTree";
import {
  countBadge,
  favoriteNodes,
  isModifiable,
  newFolderPath,
  parentChoices,
  renamedPath,
  visibleServerRows,
} from "../../../src/mail/folders/serverTree";
import { ownerForSearch, subscriptionsOfClass } from "../../../src/mail/folders/sharedFolders";

const box = (path: string, name = path.split(/[./]/).pop()!, type = "folder"): ImapMailbox => ({
  path,
  name,
  mailbox_type: type,
  total: 0,
  unseen: 0,
  children: [],
  attributes: [],
});
const shape = (nodes: ImapTreeNode[]): unknown =>
  nodes.map((n) => (n.children.length ? { [n.mailbox.path]: shape(n.children) } : n.mailbox.path));

const node = (
  path: string,
  children: FolderTreeNode[] = [],
  extra: Partial<FolderTreeNode> = {},
): FolderTreeNode => ({
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  messages: 0,
  unseen: 0,
  type: "folder",
  children,
  ...extra,
});

describe("the IMAP tree", () => {
  it.each([
    ["/", ["b", "A/B", "A", "C/D", "c"], [{ A: ["A/B"] }, "b", "c", "C/D"]],
    [".", ["A.B.C", "A", "A.B", "Z.Y"], [{ A: [{ "A.B": ["A.B.C"] }] }, "Z.Y"]],
  ])("hangs mailboxes by the delimiter %s, orphans as roots, sorted by name", (d, paths, want) => {
    expect(
      shape(
        buildImapTree(
          paths.map((p) => box(p)),
          d,
        ),
      ),
    ).toEqual(want);
  });

  it("shows children only of expanded mailboxes, with their depth", () => {
    const tree = buildImapTree([box("A"), box("A.B"), box("A.B.C"), box("Z")], ".");
    const rows = (open: string[]) =>
      visibleImapRows(tree, new Set(open)).map((r) => `${r.depth}:${r.mailbox.path}`);
    expect(rows([])).toEqual(["0:A", "0:Z"]);
    expect(rows(["A", "A.B"])).toEqual(["0:A", "1:A.B", "2:A.B.C", "0:Z"]);
    expect(visibleImapRows(tree, new Set()).map((r) => r.hasChildren)).toEqual([true, false]);
  });

  it("knows ancestors, mailboxes below and renamed paths", () => {
    expect(ancestorPaths("A.B.C", ".")).toEqual(["A", "A.B"]);
    expect(ancestorPaths("INBOX", "/")).toEqual([]);
    const all = [box("A"), box("A.B"), box("A.B.C"), box("AB")];
    expect(mailboxesBelow(all, "A", ".")).toBe(2);
    expect(mailboxesBelow(all, "AB", ".")).toBe(0);
    expect(renamedImapPath("A.B", ".", "New")).toBe("A.New");
    expect(renamedImapPath("Top", "/", "New")).toBe("New");
  });
});

describe("the server tree", () => {
  const deep = node("Work", [node("Work/A", [node("Work/A/B", [node("Work/A/B/C")])])]);
  const tree = [
    node("INBOX", [], { type: "inbox", unseen: 2, messages: 5 }),
    deep,
    node("$Virtual"),
    node("~bob", [node("~bob/Projects")], { type: "shared-owner", isOwnerNode: true }),
  ];

  it("draws three levels; a fourth level is reachable as a favourite", () => {
    const rows = visibleServerRows(tree, new Set(["Work", "Work/A", "Work/A/B"]));
    expect(rows.map((r) => r.node.path)).toEqual([
      "INBOX",
      "Work",
      "Work/A",
      "Work/A/B",
      "$Virtual",
      "~bob",
    ]);
    expect(rows.find((r) => r.node.path === "Work/A/B")!.expandable).toBe(false);
    expect(favoriteNodes(tree, ["Work/A/B/C", "Gone", "INBOX"]).map((n) => n.path)).toEqual([
      "Work/A/B/C",
      "INBOX",
    ]);
  });

  it.each([
    [true, { unseen: 2, messages: 5 }, "2 / 5"],
    [true, { unseen: 0, messages: 3 }, "0 / 3"],
    [true, { unseen: 0, messages: 0 }, null],
    [false, { unseen: 2, messages: 5 }, "2"],
    [false, { unseen: 0, messages: 5 }, null],
  ])("count badge with totals %s for %o reads %s", (totals, counts, text) => {
    expect(countBadge(node("X", [], counts), totals)).toBe(text);
  });

  it("offers changes only on own non-system folders", () => {
    expect(isModifiable(node("INBOX", [], { type: "inbox" }))).toBe(false);
    expect(isModifiable(node("Junk", [], { type: "junk" }))).toBe(false);
    expect(isModifiable(node("~bob/Projects"))).toBe(false);
    expect(isModifiable(node("Work"))).toBe(true);
  });

  it("lists every non-$ folder by path as a parent, indented by depth", () => {
    expect(parentChoices(tree).map((c) => c.label)).toEqual([
      "INBOX",
      "Work",
      "\u00a0\u00a0A",
      "\u00a0\u00a0\u00a0\u00a0B",
      "\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0C",
      "\u00a0\u00a0Projects",
    ]);
  });

  it("builds new and renamed paths", () => {
    expect(newFolderPath("Work", " Projects ", true)).toBe("Work/Projects.embox");
    expect(newFolderPath(null, "Top", false)).toBe("Top");
    expect(renamedPath("Work/Old", " New ")).toBe("Work/New");
    expect(renamedPath("Old", "New")).toBe("New");
  });
});

describe("shared folder search", () => {
  it.each([
    ["dan@example.test", "ann@example.test", "dan"],
    ["dan@EXAMPLE.test", "ann@example.test", "dan"],
    ["dan@other.test", "ann@example.test", "dan@other.test"],
    [" dan ", "ann@example.test", "dan"],
    ["dan@example.test", "ann", "dan@example.test"],
  ])("searches %s typed by %s as %s", (typed, me, owner) => {
    expect(ownerForSearch(typed, me)).toBe(owner);
  });

  it("narrows subscriptions to the dialog's folder class", () => {
    const subs = ["Team Calendar", "Calendar", "Contacts", "Shared contacts", "Plans"].map(
      (folderName) => ({ mailbox: "~dan/" + folderName, owner: "dan", folderName }),
    );
    const names = (cls?: string) => subscriptionsOfClass(subs, cls).map((s) => s.folderName);
    expect(names("IPF.Appointment")).toEqual(["Team Calendar", "Calendar"]);
    expect(names("IPF.Contact")).toEqual(["Contacts", "Shared contacts"]);
    expect(names("IPF.Note")).toHaveLength(5);
  });
});
