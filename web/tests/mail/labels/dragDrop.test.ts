import { afterEach, describe, expect, it, vi } from "vitest";
import { getZENROClient } from "../../../src/core/client";
import { createDropTarget, useDragDrop, type DragItem } from "../../../src/mail/labels";
import { bodyUids, sentItems } from "../../helpers/mailSession";
import { useMailStoreSession } from "../store/session";

const { server, mail, folderOf, signIn } = useMailStoreSession();

/** A drag event as the browser hands it over, with a data store of its own. */
function dragEvent(element = document.createElement("div"), data: Record<string, string> = {}) {
  const event = {
    currentTarget: element,
    target: element,
    defaultPrevented: false,
    preventDefault() {
      event.defaultPrevented = true;
    },
    dataTransfer: {
      effectAllowed: "none",
      dropEffect: "none",
      setData: (type: string, value: string) => void (data[type] = value),
      getData: (type: string) => data[type] ?? "",
    },
  };
  return event as typeof event & DragEvent;
}

const raw = (n: number) =>
  [`Subject: Note ${n}`, `Message-ID: <n${n}@example.test>`, "", `Body ${n}`, ""].join("\r\n");
const subjects = (path: string) => folderOf(path).messages.map((m) => m.headers.subject);
const work = createDropTarget("message", { path: "Work", name: "Work" });

afterEach(() => {
  useDragDrop().endDrag();
  document.body.className = "";
  document.body.innerHTML = "";
});

describe("starting and ending a drag", () => {
  it("carries the item as JSON, marks the row and the page, and dragend clears every mark", () => {
    const dd = useDragDrop();
    const row = document.createElement("div");
    const folder = document.createElement("div");
    document.body.append(row, folder);
    const start = dragEvent(row);
    dd.startDrag(start, { type: "contact", uid: "4", sourceFolder: "Contacts" });

    const sent = JSON.parse(start.dataTransfer.getData("application/json")) as DragItem;
    expect(sent).toMatchObject({ type: "contact", uid: "4", sourceFolder: "Contacts" });
    expect(sent.dragId).toEqual(expect.any(String));
    expect(start.dataTransfer.effectAllowed).toBe("move");
    expect(row.classList.contains("dragging")).toBe(true);
    expect(document.body.classList.contains("dragging-contact")).toBe(true);

    // Another caller of the composable sees the same drag.
    const over = dragEvent(folder);
    useDragDrop().handleDragOver(over, createDropTarget("contact", { path: "Team", name: "Team" }));
    expect(over.defaultPrevented).toBe(true);
    expect(folder.classList.contains("drag-over")).toBe(true);

    const remove = dd.setupGlobalListeners();
    document.dispatchEvent(new Event("dragend"));
    remove();
    expect(document.querySelectorAll(".dragging, .drag-over")).toHaveLength(0);
    expect(document.body.className).toBe("");
    expect(dd.isDragging.value).toBe(false);
  });

  it.each([
    ["no drag under way", null, work],
    ["another item type", { type: "note", uid: "1", sourceFolder: "Notes" }, work],
    ["the source folder itself", { type: "message", uid: "1", sourceFolder: "Work" }, work],
    [
      "a target that refuses the item",
      { type: "message", uid: "1", sourceFolder: "INBOX" },
      createDropTarget("message", { path: "Work", name: "Work" }, () => false),
    ],
  ])("refuses a drag over a folder with %s", (_, item, target) => {
    const dd = useDragDrop();
    if (item) dd.startDrag(dragEvent(), item as DragItem);
    const over = dragEvent();
    dd.handleDragOver(over, target);
    expect(over.defaultPrevented).toBe(false);
    expect((over.currentTarget as HTMLElement).classList.contains("drag-over")).toBe(false);
  });
});

describe("dropping", () => {
  it("moves dragged messages on the server and takes them out of the selection", async () => {
    mail().load("ann", {
      folders: [{ path: "INBOX", messages: [{ raw: raw(1) }, { raw: raw(2) }] }, "Work"],
    });
    const store = await signIn({ cache: false });
    store.setSelected(["1", "2"]);
    const onMoved = vi.fn();
    const dd = useDragDrop({ onMoved });
    dd.startDrag(dragEvent(), { type: "message", uids: ["1"], sourceFolder: "INBOX" });
    await dd.handleDrop(dragEvent(), work);

    expect(subjects("Work")).toEqual(["Note 1"]);
    expect(subjects("INBOX")).toEqual(["Note 2"]);
    expect([...store.selectedIds]).toEqual(["2"]);
    expect(onMoved).toHaveBeenCalledWith(expect.objectContaining({ uids: ["1"] }), work);
  });

  it("reads the item from the drag data when the drag began in another window", async () => {
    mail().load("ann", { folders: [{ path: "INBOX", messages: [{ raw: raw(1) }] }, "Work"] });
    await signIn({ cache: false });
    const item = { type: "message", uid: "1", sourceFolder: "INBOX" };
    await useDragDrop().handleDrop(
      dragEvent(undefined, { "application/json": JSON.stringify(item) }),
      work,
    );
    expect(subjects("Work")).toEqual(["Note 1"]);
  });

  it("does nothing for a drop on the source folder or an unreadable payload", async () => {
    await signIn({ cache: false });
    const onMoved = vi.fn();
    const onError = vi.fn();
    const dd = useDragDrop({ onMoved, onError });
    dd.startDrag(dragEvent(), { type: "message", uid: "1", sourceFolder: "Work" });
    await dd.handleDrop(dragEvent(), work);
    await dd.handleDrop(dragEvent(undefined, { "application/json": "{not json" }), work);

    expect(sentItems(server()).map((i) => i.tag)).not.toContain("messageMove");
    expect(onMoved).not.toHaveBeenCalled();
    expect(onError).not.toHaveBeenCalled();
    expect(console.warn).toHaveBeenCalledWith(
      "[DragDrop] Unreadable drag data ignored:",
      expect.anything(),
    );
  });

  it("refuses an IMAP target path without a mailbox part", async () => {
    const onError = vi.fn();
    const dd = useDragDrop({ onError });
    const target = createDropTarget("message", { path: "__imap__/acc", name: "acc" });
    dd.startDrag(dragEvent(), { type: "message", uid: "1", sourceFolder: "INBOX" });
    await dd.handleDrop(dragEvent(), target);
    expect(onError).toHaveBeenCalledTimes(1);
    expect((onError.mock.calls[0][0] as Error).message).toBe(
      "Invalid IMAP target path: __imap__/acc",
    );
  });
});

describe("moving and copying other items", () => {
  const contacts = (raws: string[]) =>
    mail().load("ann", {
      folders: [
        "INBOX",
        { path: "Contacts", class: "IPF.Contact", messages: raws.map((r) => ({ raw: r })) },
        { path: "Team", class: "IPF.Contact" },
        { path: "Notes", class: "IPF.StickyNote", messages: [{ raw: raw(9) }] },
        { path: "Ideas", class: "IPF.StickyNote" },
      ],
    });
  const team = createDropTarget("contact", { path: "Team", name: "Team" });

  it("opens the source folder, moves and closes the handle again", async () => {
    contacts([raw(1), raw(2)]);
    await signIn({ cache: false });
    await useDragDrop().moveItems(
      { type: "contact", uids: ["1", "2"], sourceFolder: "Contacts" },
      team,
    );
    expect(subjects("Team")).toEqual(["Note 1", "Note 2"]);
    const items = sentItems(server()).filter(
      (i) => i.tag.startsWith("folder") || i.tag === "messageMove",
    );
    expect(items.map((i) => [i.tag, i.attrs.folder])).toEqual([
      ["folderOpen", "Contacts-MM-1"],
      ["messageMove", "Contacts-MM-1"],
      ["folderClose", "Contacts-MM-1"],
    ]);
    expect(items[1].attrs.targetMailbox).toBe("Team");
    expect(bodyUids(items[1])).toEqual(["1", "2"]);
  });

  it("uses the item's own handle and leaves it open; a failure reaches onError", async () => {
    contacts([raw(1)]);
    await signIn({ cache: false });
    const dd = useDragDrop();
    await getZENROClient().request("folderOpen", { folder: "mine", mailbox: "Contacts" });
    await dd.moveItems(
      { type: "contact", uid: "1", sourceFolder: "Contacts", sourceFolderHandle: "mine" },
      team,
    );
    expect(sentItems(server()).map((i) => i.tag)).toEqual(["folderOpen", "messageMove"]);

    const onError = vi.fn();
    const item: DragItem = { type: "contact", uid: "7", sourceFolder: "Nowhere" };
    const failing = useDragDrop({ onError });
    failing.startDrag(dragEvent(), item);
    await failing.handleDrop(dragEvent(), team);
    expect(onError).toHaveBeenCalledWith(expect.anything(), expect.objectContaining(item), team);
  });

  it("copies a note with messageCopy and keeps the original", async () => {
    contacts([]);
    await signIn({ cache: false });
    await useDragDrop().copyItems(
      { type: "note", uid: "1", sourceFolder: "Notes" },
      createDropTarget("note", { path: "Ideas", name: "Ideas" }),
    );
    expect(subjects("Ideas")).toEqual(["Note 9"]);
    expect(subjects("Notes")).toEqual(["Note 9"]);
    expect(sentItems(server(), "messageCopy")).toHaveLength(1);
  });
});
