// The message list mounted over the real mail store: header counts and
// filters, the master checkbox and bulk bar, the row menu, drags, the move
// flow, notices and empty states, and the sort stored on the test server.
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import { useRibbonStore } from "../../../src/app/ribbon/store";
import { clipboardItems, copyAttachments } from "../../../src/mail/compose/attachments/clipboard";
import { getMailboxSort, setMailboxSortLocal } from "../../../src/core/prefs";
import type { CrossMoveHandle } from "../../../src/mail/move";
import {
  ftsTruncation,
  isSearchPanelOpen,
  resetSearchState,
  searchProgressText,
  searchState,
} from "../../../src/mail/search/searchState";
import { useMailStore, type MailEntry } from "../../../src/mail/store";
import { useEngine } from "../../helpers/engineFiles";
import { signInMail } from "../../helpers/mailSession";
import { useZenroServer, waitFor } from "../../helpers/zenroServer";

const dispatched = vi.hoisted(() => {
  const state: { mode: "fast" | "cross"; calls: unknown[][] } = { mode: "fast", calls: [] };
  return state;
});
vi.mock("../../../src/mail/move/dispatchMove", () => ({
  dispatchMove: (...args: unknown[]) => {
    dispatched.calls.push(args);
    const progress = {
      total: 1,
      processed: 0,
      succeeded: 0,
      skipped: 0,
      failed: 0,
      cancelled: false,
      errors: [],
    };
    const handle = {
      cancel() {},
      subscribe: (listener: (p: typeof progress) => void) => (listener(progress), () => {}),
      result: Promise.resolve(progress),
    };
    return dispatched.mode === "cross"
      ? { mode: "cross", handle, done: Promise.resolve() }
      : { mode: "fast", done: Promise.resolve() };
  },
}));
const { default: EmailList } = await import("../../../src/mail/list/EmailList.vue");
const { MoveProgressDialog, MoveToFolderDialog } = await import("../../../src/mail/move");

loadAllTranslations();

function entry(uid: string, extra: Partial<MailEntry> = {}): MailEntry {
  return {
    uid,
    folder: "INBOX",
    from: `Sender ${uid} <s${uid}@example.test>`,
    to: "me@example.test",
    toList: [],
    ccList: [],
    subject: `Subject ${uid}`,
    date: new Date(Date.UTC(2026, 0, 1) + Number(uid) * 60000),
    size: 1000,
    flags: [],
    hasAttachment: false,
    read: true,
    flagged: false,
    answered: false,
    forwarded: false,
    ...extra,
  };
}

let wrapper: VueWrapper | null = null;

function mountList(entries: MailEntry[], folder = "INBOX") {
  const mail = useMailStore();
  mail.currentFolder = folder;
  mail.emails = entries;
  wrapper = mount(EmailList, { props: { folderName: "Inbox" }, attachTo: document.body });
  return { wrapper, mail };
}

const text = (w: VueWrapper, selector: string) => w.get(selector).text();
const rowUids = (w: VueWrapper) => w.findAll(".email-row").map((r) => r.attributes("data-uid"));

describe("the list without a server", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    setLocale("en");
    localStorage.clear();
    resetSearchState();
    isSearchPanelOpen.value = false;
    copyAttachments([]);
    dispatched.calls.length = 0;
    dispatched.mode = "fast";
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    wrapper?.unmount();
    wrapper = null;
    vi.restoreAllMocks();
  });

  it("counts the rows, the filtered share and the unread ones; clearing the filters restores them", async () => {
    const { wrapper: w } = mountList([
      entry("1", { hasAttachment: true }),
      entry("2", { read: false }),
      entry("3", { hasAttachment: true, read: false }),
    ]);
    expect(text(w, "[data-testid=list-count]")).toBe("3 / 2");
    await w.get("[data-filter=hasAttachment]").trigger("click");
    expect(text(w, "[data-testid=list-count]")).toBe("2/3 / 2");
    expect(rowUids(w)).toEqual(["3", "1"]);
    expect(useRibbonStore().filters.hasAttachment).toBe(true);
    await w.get("[data-action=clear-filters]").trigger("click");
    expect(text(w, "[data-testid=list-count]")).toBe("3 / 2");
    expect(w.find("[data-action=clear-filters]").exists()).toBe(false);
    // The ribbon's toggle reaches the list too.
    useRibbonStore().filters.unread = true;
    await nextTick();
    await nextTick();
    expect(rowUids(w)).toEqual(["3", "2"]);
  });

  it("renders 38 of 10,000 comfortable rows in a 600-pixel window", () => {
    const many = Array.from({ length: 10000 }, (_, i) => entry(String(i + 1)));
    const { wrapper: w } = mountList(many);
    expect(w.findAll(".email-row")).toHaveLength(38);
    expect(w.get(".email-row").attributes("style")).toContain("height: 48px");
  });

  it("checks the master box for the visible rows and keeps selections outside them", async () => {
    const { wrapper: w, mail } = mountList([entry("1"), entry("2", { flagged: true })]);
    const master = () => w.get("[data-testid=master-check]").element as HTMLInputElement;
    mail.setSelected(["1", "hidden"]);
    await nextTick();
    expect([master().checked, master().indeterminate]).toEqual([false, true]);
    await w.get("[data-testid=master-check]").trigger("change");
    expect([...mail.selectedIds].sort()).toEqual(["1", "2", "hidden"]);
    expect([master().checked, master().indeterminate]).toEqual([true, false]);
    expect(text(w, "[data-testid=bulk-count]")).toBe("/3");
    await w.get("[data-testid=master-check]").trigger("change");
    expect([...mail.selectedIds]).toEqual(["hidden"]);
  });

  it.each([
    ["mark-read", "markSelectedAsRead"],
    ["mark-unread", "markSelectedAsUnread"],
    ["delete", "deleteSelected"],
  ] as const)("prunes the selection to the visible rows before %s", async (button, action) => {
    const { wrapper: w, mail } = mountList([entry("1"), entry("2", { flagged: true })]);
    const spy = vi.fn(() => [...mail.selectedIds]);
    mail[action] = spy as never;
    await w.get("[data-filter=starred]").trigger("click");
    mail.setSelected(["1", "2", "9"]);
    await nextTick();
    await w.get(`[data-action=${button}]`).trigger("click");
    expect(spy).toHaveReturnedWith(["2"]);
    expect(console.info).toHaveBeenCalledWith("[EmailList] Pruning", 2, expect.any(String));
  });

  it("copies an unselected row alone as an attachment, a selected one with the selection", async () => {
    const { wrapper: w, mail } = mountList([entry("1"), entry("2"), entry("3", { subject: "" })]);
    mail.setSelected(["2", "3"]);
    await nextTick();
    await w.get("[data-uid='1']").trigger("contextmenu", { clientX: 20, clientY: 30 });
    expect(text(w, "[data-action=copy-attachment]")).toBe("Copy as Attachment");
    expect(w.find("[data-action=add-attachment]").exists()).toBe(false);
    await w.get("[data-action=copy-attachment]").trigger("click");
    expect(clipboardItems.value.map((i) => [i.filename, i.uid, i.mailbox])).toEqual([
      ["Subject 1.eml", "1", "INBOX"],
    ]);
    expect(w.find(".list-context-menu").exists()).toBe(false);

    await w.get("[data-uid='3']").trigger("contextmenu", { clientX: 20, clientY: 30 });
    expect(text(w, "[data-action=copy-attachment]")).toBe("Copy as Attachment (2)");
    await w.get("[data-action=add-attachment]").trigger("click");
    expect(clipboardItems.value.map((i) => i.filename)).toEqual([
      "Subject 1.eml",
      "message.eml",
      "Subject 2.eml",
    ]);
    // A click elsewhere closes the menu.
    await w.get("[data-uid='1']").trigger("contextmenu", { clientX: 1, clientY: 1 });
    document.body.click();
    await nextTick();
    expect(w.find(".list-context-menu").exists()).toBe(false);
  });

  it("drags the row alone or the selection, with the count in the drag image and markup as text", async () => {
    const { wrapper: w, mail } = mountList([
      entry("1", { subject: "<b>bold</b> & co" }),
      entry("2"),
      entry("3"),
    ]);
    mail.setSelected(["2", "3"]);
    await nextTick();
    const drag = async (uid: string) => {
      const data: Record<string, string> = {};
      const images: string[] = [];
      const dataTransfer = {
        setData: (type: string, value: string) => (data[type] = value),
        setDragImage: (el: HTMLElement) => images.push(el.innerHTML),
        effectAllowed: "",
      };
      await w.get(`[data-uid='${uid}']`).trigger("dragstart", { dataTransfer });
      return {
        item: JSON.parse(data["application/json"]) as Record<string, unknown>,
        emails: JSON.parse(data["application/x-norva-emails"]) as unknown[],
        image: images[0],
      };
    };
    const alone = await drag("1");
    expect(alone.item).toMatchObject({ type: "message", uid: "1", sourceFolder: "INBOX" });
    expect(alone.item.uids).toBeUndefined();
    expect(alone.emails).toEqual([{ uid: "1", subject: "<b>bold</b> & co", size: 1000 }]);
    expect(alone.image).toBe("&lt;b&gt;bold&lt;/b&gt; &amp; co");
    const both = await drag("3");
    expect(both.item).toMatchObject({ uid: "2", uids: ["2", "3"] });
    expect(both.image).toBe("2 mails");
    // The row shows the subject as text too.
    expect(w.get("[data-uid='1'] .row-subject").element.innerHTML).toBe(
      "&lt;b&gt;bold&lt;/b&gt; &amp; co",
    );
  });

  it("opens the move dialog with the selection and, for a cross move, the progress", async () => {
    const { wrapper: w, mail } = mountList([entry("1", { from: "A" }), entry("2")]);
    await w.get("[data-action=move]").trigger("click");
    expect(w.getComponent(MoveToFolderDialog).props("modelValue")).toBe(false);
    mail.setSelected(["1"]);
    await nextTick();
    dispatched.mode = "cross";
    await w.get("[data-action=move]").trigger("click");
    const dialog = w.getComponent(MoveToFolderDialog);
    expect(dialog.props()).toMatchObject({
      modelValue: true,
      mailCount: 1,
      sourceFolders: ["INBOX"],
      operation: "move",
    });
    dialog.vm.$emit("pick", { kind: "imap", accountId: "acc", mailbox: "Box" }, "");
    await flushPromises();
    expect(dispatched.calls).toEqual([
      [
        [{ uid: "1", folder: "INBOX", from: "A", subject: "Subject 1" }],
        { kind: "imap", accountId: "acc", mailbox: "Box" },
        { operation: "move" },
      ],
    ]);
    expect(mail.selectedIds.size).toBe(0);
    const progress = w.getComponent(MoveProgressDialog);
    expect(progress.props()).toMatchObject({
      modelValue: true,
      targetLabel: "acc:Box",
      operation: "move",
    });
    const handle = progress.props("handle") as CrossMoveHandle | null;
    expect(handle).toHaveProperty("subscribe");
  });

  it("keeps the selection on a copy and starts it from the ribbon", async () => {
    const { wrapper: w, mail } = mountList([entry("1")]);
    mail.setSelected(["1"]);
    useRibbonStore().fireSignal("mailCopyDialog");
    await nextTick();
    const dialog = w.getComponent(MoveToFolderDialog);
    expect(dialog.props("operation")).toBe("copy");
    dialog.vm.$emit("pick", { kind: "ovk", folder: "Archive" }, "Archive");
    await flushPromises();
    expect(dispatched.calls[0][2]).toEqual({ operation: "copy" });
    expect([...mail.selectedIds]).toEqual(["1"]);
    expect(w.getComponent(MoveProgressDialog).props("modelValue")).toBe(false);
  });

  it("shows the spinner while loading, the empty texts and load more", async () => {
    const { wrapper: w, mail } = mountList([]);
    mail.loading = true;
    await nextTick();
    expect(w.find("[data-testid=list-spinner]").exists()).toBe(true);
    mail.loading = false;
    await nextTick();
    expect(text(w, ".list-empty")).toBe("No emails in this folder");
    searchState.active = true;
    await nextTick();
    expect(text(w, ".list-empty")).toBe("No messages match your search");
    expect(text(w, ".list-title")).toBe("Search results");
    searchState.active = false;
    mail.emails = [entry("1")];
    const more = vi.fn();
    mail.loadMore = more;
    await nextTick();
    await w.get("[data-action=load-more]").trigger("click");
    expect(more).toHaveBeenCalled();
  });

  it("shows the search progress and the cut full-text search notice", async () => {
    const { wrapper: w } = mountList([]);
    searchState.active = true;
    searchState.results = [
      {
        uid: "5",
        mailbox: "Work",
        from: "x",
        to: "",
        subject: "Hit",
        size: 1,
        flags: [],
        read: true,
        flagged: false,
        hasAttachment: false,
        labels: [],
      },
      {
        uid: "6",
        mailbox: "INBOX",
        from: "y",
        to: "",
        subject: "Hit 2",
        size: 1,
        flags: [],
        read: true,
        flagged: false,
        hasAttachment: false,
        labels: [],
      },
    ];
    searchProgressText.value = "Searching 2 of 5 folders";
    await nextTick();
    expect(text(w, ".search-progress")).toBe("Searching 2 of 5 folders");
    expect(w.findAll(".folder-chip").map((c) => [c.text(), c.attributes("title")])).toEqual([
      ["INBOX", "mail.folder: INBOX"],
      ["Work", "mail.folder: Work"],
    ]);
    expect(w.find("[data-sort=folder]").exists()).toBe(true);
    ftsTruncation.value = { shown: 200, total: 950 };
    searchState.finished = true;
    await nextTick();
    expect(w.findAll(".search-truncation p").map((p) => p.text())).toEqual([
      "Showing 200 of 950 matches",
      "Add another filter to narrow further — filename fragment, sender, or a tighter date range.",
    ]);
    expect(w.get("[data-action=add-filter]").element.textContent).toBe(" Add filter ");
    ftsTruncation.value = { shown: 200, total: 0 };
    await nextTick();
    expect(text(w, ".search-truncation p")).toBe(
      "Showing 200 matches after filters — more may exist",
    );
    await w.get("[data-action=add-filter]").trigger("click");
    expect(isSearchPanelOpen.value).toBe(true);
  });

  it("names the recipients in a sent folder", async () => {
    const { wrapper: w } = mountList([entry("1", { folder: "Sent Items", to: "" })], "Sent Items");
    expect(text(w, ".sender-text")).toBe("To: (no recipient)");
    expect(text(w, "[data-sort=from]")).toBe("To");
  });

  it("selects a Shift range from the anchor and opens on a plain click", async () => {
    const { wrapper: w, mail } = mountList([entry("1"), entry("2"), entry("3"), entry("4")]);
    await w.get("[data-uid='4']").trigger("click", { shiftKey: true });
    expect(mail.selectedEmailUid).toBe("4");
    await w.get("[data-uid='2']").trigger("click", { shiftKey: true });
    expect([...mail.selectedIds].sort()).toEqual(["2", "3", "4"]);
    await w.get("[data-uid='1']").trigger("click", { ctrlKey: true });
    expect([...mail.selectedIds].sort()).toEqual(["1", "2", "3", "4"]);
  });

  it("cycles the layout from the ribbon and sorts on its signal", async () => {
    setMailboxSortLocal("INBOX", { field: "INTERNALDATE", order: "desc" });
    const { wrapper: w } = mountList([entry("1", { from: "b" }), entry("2", { from: "a" })]);
    useRibbonStore().fireSignal("mailCycleLayout");
    await nextTick();
    expect(w.get(".email-row").attributes("style")).toContain("height: 56px");
    expect(w.get("[data-action=layout]").attributes("title")).toBe("Two-line view");
    useRibbonStore().fireSortSignal("from");
    await nextTick();
    expect(rowUids(w)).toEqual(["2", "1"]);
    expect(text(w, "[data-sort=from]")).toBe("From ▼");
  });
});

describe("the stored sort", () => {
  const { server } = useZenroServer();
  useEngine();

  beforeEach(() => {
    setActivePinia(createPinia());
    resetSearchState();
  });
  afterEach(() => {
    wrapper?.unmount();
    wrapper = null;
  });

  const stored = () =>
    (server().users.get("ann") as unknown as { prefs: Record<string, string> }).prefs
      .MailboxesSort ?? "";

  it("stores the folder's choice with its name escaped and reads it back on a folder change", async () => {
    await signInMail(server());
    const folder = 'A & "B" <C>';
    const { wrapper: w, mail } = mountList(
      [entry("1", { from: "Anna", folder }), entry("2", { from: "Zoe", folder })],
      folder,
    );
    await w.get("[data-sort=from]").trigger("click");
    await waitFor(() => stored().includes("From"), "the stored sort");
    expect(stored()).toBe(
      '<MailboxesSort><subKey key="A &amp; &quot;B&quot; &lt;C&gt;"><subKey key="field">From</subKey><subKey key="order">desc</subKey></subKey></MailboxesSort>',
    );
    await w.get("[data-sort=from]").trigger("click");
    await waitFor(() => stored().includes("asc"), "the reversed sort");
    expect(rowUids(w)).toEqual(["2", "1"]);
    expect(text(w, "[data-sort=from]")).toBe("From ▲");

    // Another folder has its own sort; an unknown stored field reads as date.
    setMailboxSortLocal("Work", { field: "ARRIVAL", order: "desc" });
    mail.currentFolder = "Work";
    await nextTick();
    expect(text(w, "[data-sort=date]")).toBe("Date ▼");
    mail.currentFolder = folder;
    await nextTick();
    expect(text(w, "[data-sort=from]")).toBe("From ▲");
  });

  it("does not store a folder sort of search results", async () => {
    await signInMail(server());
    const { wrapper: w } = mountList([]);
    searchState.active = true;
    searchState.results = [
      {
        uid: "1",
        mailbox: "Work",
        from: "",
        to: "",
        subject: "",
        size: 0,
        flags: [],
        read: true,
        flagged: false,
        hasAttachment: false,
        labels: [],
      },
      {
        uid: "2",
        mailbox: "INBOX",
        from: "",
        to: "",
        subject: "",
        size: 0,
        flags: [],
        read: true,
        flagged: false,
        hasAttachment: false,
        labels: [],
      },
    ];
    await nextTick();
    await w.get("[data-sort=folder]").trigger("click");
    expect(rowUids(w)).toEqual(["2", "1"]);
    await w.get("[data-sort=size]").trigger("click");
    await waitFor(() => stored().includes("SIZE"), "the size sort");
    expect(getMailboxSort("INBOX")).toEqual({ field: "SIZE", order: "desc" });
    expect(stored()).not.toContain("folder");
  });
});
