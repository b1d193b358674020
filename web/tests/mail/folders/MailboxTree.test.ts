import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { loadAllTranslations } from "../../../src/app/i18n";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useRibbonStore } from "../../../src/app/ribbon/store";
import type { FolderTreeNode } from "../../../src/mail/api/folderTree";
import { MailboxTree } from "../../../src/mail/folders";
import { useFavorites } from "../../../src/mail/labels";
import { useMailStoreSession } from "../store/session";

const { server, mail, folderOf, signIn, waitFor } = useMailStoreSession();

loadAllTranslations();

let wrapper: VueWrapper | null = null;
let alerts: string[] = [];
let confirmSpy: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  alerts = [];
  vi.spyOn(window, "alert").mockImplementation((text) => void alerts.push(String(text)));
  confirmSpy = vi.spyOn(window, "confirm").mockImplementation(() => true);
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = "";
});

const raw = (n: number) => `Subject: Note ${n}\r\nMessage-ID: <n${n}@x>\r\n\r\nBody\r\n`;

async function shown(prefs: Record<string, string> = {}) {
  mail().load("ann", {
    folders: [
      { path: "INBOX", messages: [{ raw: raw(1) }, { raw: raw(2), flags: ["Seen"] }] },
      { path: "Trash", messages: [{ raw: raw(3) }] },
      "Work",
      "Work/Old",
      "Work/Reports",
      "Plain",
    ],
    subscriptions: ["~bob/Projects"],
  });
  const store = await signIn({ cache: false, prefs });
  await store.loadMailboxes();
  wrapper = mount(MailboxTree, { attachTo: document.body });
  await flushPromises();
  return store;
}

const row = (path: string) => document.querySelector<HTMLElement>(`[data-path="${path}"]`);
const badgeOf = (path: string) =>
  row(path)?.querySelector(".folder-row__badge")?.textContent?.trim() ?? null;
const menuIds = () =>
  [...document.querySelectorAll<HTMLElement>("[data-menu]")].map((e) => e.dataset.menu);
const field = (name: string) => document.querySelector<HTMLInputElement>(`[data-field="${name}"]`)!;
const submit = () => document.querySelector<HTMLButtonElement>(".folder-dialog__submit")!;

async function openMenu(path: string) {
  row(path)!.dispatchEvent(
    new MouseEvent("contextmenu", { bubbles: true, clientX: 20, clientY: 20 }),
  );
  // Once drawn, the menu starts listening for outside clicks on the next
  // turn: wait for the drawing, then for a turn queued after the menu's own.
  await flushPromises();
  await new Promise((resolve) => setTimeout(resolve, 0));
  await flushPromises();
}
async function choose(id: string) {
  document.querySelector<HTMLElement>(`[data-menu="${id}"]`)!.click();
  await flushPromises();
}
async function type(name: string, value: string) {
  const input = field(name);
  input.value = value;
  input.dispatchEvent(new Event("input"));
  await flushPromises();
}
async function expand(path: string) {
  row(path)!.querySelector<HTMLElement>(".folder-row__expander")!.click();
  await flushPromises();
}

describe("the server folder tree", () => {
  it.each([
    ["YES", "1 / 2", "1 / 1", null],
    ["NO", "1", "1", null],
  ])("with ShowNumberOfMessagesMailbox %s shows badges", async (pref, inbox, trash, work) => {
    await shown({ ShowNumberOfMessagesMailbox: pref });
    expect([badgeOf("INBOX"), badgeOf("Trash"), badgeOf("Work")]).toEqual([inbox, trash, work]);
  });

  it("offers per folder only what may be done to it", async () => {
    await shown();
    const offered = async (path: string) => {
      await openMenu(path);
      const ids = menuIds();
      document.body.click();
      await flushPromises();
      return ids;
    };
    expect(await offered("INBOX")).toEqual(["favorite", "subfolder", "share"]);
    expect(await offered("Trash")).toEqual(["favorite", "subfolder", "share", "empty"]);
    expect(await offered("Work")).toEqual(["favorite", "subfolder", "rename", "share", "delete"]);
    // The shared folders hang under grouping nodes, which open on a click and have no menu.
    const root = document.querySelector<HTMLElement>(".folder-row--group")!;
    root.click();
    await flushPromises();
    const owner = [...document.querySelectorAll<HTMLElement>(".folder-row--group")][1];
    owner.click();
    await flushPromises();
    root.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await flushPromises();
    expect(menuIds()).toEqual([]);
    expect(await offered("~bob/Projects")).toEqual(["favorite", "subfolder"]);
  });

  it("creates Projects encrypted under Work, showing the busy text meanwhile", async () => {
    await shown();
    await openMenu("Work");
    await choose("subfolder");
    expect(document.querySelector(".mailbox-tree__parent")!.textContent).toContain(
      "Creating a subfolder in Work",
    );
    await waitFor(() => document.querySelector('[data-field="encrypted"]') !== null, "checkbox");
    await type("name", "Projects");
    field("encrypted").click();
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    server().handlers.mailboxCreate = async ({
      id,
      item,
    }: {
      id: string;
      item: { attrs: Record<string, string> };
    }) => {
      await held;
      delete server().handlers.mailboxCreate;
      server().mail.createFolder("ann", { path: item.attrs.mailbox, encrypted: true });
      return `<response id="${id}"/>`;
    };
    submit().click();
    await waitFor(() => submit()?.textContent?.trim() === "Creating...", "busy text");
    expect(submit().disabled).toBe(true);
    release();
    await waitFor(() => row("Work/Projects.embox") !== null, "new folder shown");
    expect(folderOf("Work/Projects.embox").encrypted).toBe(true);
    expect(row("Work/Projects.embox")!.querySelector("[aria-label=encrypted]")).not.toBeNull();
  });

  it("creates from the ribbon under a chosen parent, listed by path and indented", async () => {
    await shown();
    useRibbonStore().runAction("mailCreateFolder");
    await flushPromises();
    const select = document.querySelector<HTMLSelectElement>('[data-field="parent"]')!;
    expect([...select.options].map((o) => o.text.replace(/\u00a0/g, "_").trim())).toEqual([
      "(Kein — als Hauptordner anlegen)",
      "INBOX",
      "Plain",
      "Trash",
      "Work",
      "__Old",
      "__Reports",
      "__Projects",
    ]);
    select.value = "Work/Reports";
    select.dispatchEvent(new Event("change"));
    await type("name", "Q3");
    submit().click();
    await waitFor(() => folderOf("Work/Reports/Q3") !== undefined, "created");
  });

  it("renames Work/Old to New and reloads the open folder on its new path", async () => {
    const store = await shown();
    await store.loadEmails("Work/Old");
    await expand("Work");
    await openMenu("Work/Old");
    await choose("rename");
    expect(field("name").value).toBe("Old");
    await type("name", "New");
    submit().click();
    await waitFor(() => store.currentFolder === "Work/New", "reload on the new path");
    expect(folderOf("Work/New")).toBeDefined();
    expect(row("Work/New")).not.toBeNull();
  });

  it("reports failures with the server's text, and an 'in use' delete with its own text", async () => {
    await shown();
    server().switches.opErrorText = { mailboxRename: "name not allowed" };
    await openMenu("Plain");
    await choose("rename");
    await type("name", "Other");
    submit().click();
    await waitFor(() => alerts.length === 1, "rename alert");
    expect(alerts[0]).toBe("Failed to rename folder\n\nname not allowed");

    server().switches.opErrorText = { mailboxRemove: "Mailbox is IN USE by another session" };
    document.querySelector<HTMLElement>(".folder-dialog__cancel")!.click();
    await openMenu("Plain");
    await choose("delete");
    submit().click();
    await waitFor(() => alerts.length === 2, "delete alert");
    expect(alerts[1]).toBe(
      "This folder is open in another window or in the desktop app.\n\nClose that session first, then try again.",
    );
    expect(folderOf("Plain")).toBeDefined();
  });

  it("deletes a folder with its subfolders and goes back to INBOX when it was open", async () => {
    const store = await shown();
    await store.loadEmails("Work");
    await openMenu("Work");
    await choose("delete");
    expect(document.querySelector(".mailbox-tree__confirm")!.textContent).toBe(
      "Are you sure you want to delete the folder Work? All its subfolders will be deleted too.",
    );
    submit().click();
    await waitFor(() => store.currentFolder === "INBOX" && row("Work") === null, "deleted");
    expect(folderOf("Work/Reports")).toBeUndefined();
  });

  it("empties the trash and reloads the tree and the list", async () => {
    const store = await shown({ ShowNumberOfMessagesMailbox: "YES" });
    await store.loadEmails("Trash");
    const reload = vi.spyOn(store, "loadEmails");
    await openMenu("Trash");
    await choose("empty");
    await waitFor(() => folderOf("Trash").messages.length === 0, "emptied on the server");
    await waitFor(() => badgeOf("Trash") === null, "tree reloaded");
    expect(reload).toHaveBeenLastCalledWith("Trash", true);
    expect(confirmSpy).toHaveBeenCalledWith("Permanently delete all messages in the trash?");
  });

  it("shows a favourite four levels deep that the tree does not draw, and opens it", async () => {
    const store = await shown();
    await waitFor(() => useFavorites().loaded.value, "favourites loaded");
    const deep = (path: string, children: FolderTreeNode[] = []) =>
      ({
        name: path.split("/").pop(),
        path,
        messages: 0,
        unseen: 0,
        type: "folder",
        children,
      }) as FolderTreeNode;
    store.mailboxes = [deep("A", [deep("A/B", [deep("A/B/C", [deep("A/B/C/D")])])])];
    useFavorites().favorites.value = ["A/B/C/D"];
    await flushPromises();
    await expand("A");
    await expand("A/B");
    expect(row("A/B/C")).not.toBeNull();
    expect(row("A/B/C")!.querySelector(".folder-row__expander")).toBeNull();
    expect(row("A/B/C/D")).toBeNull();
    const favorite = document.querySelector<HTMLElement>('[data-favorite="A/B/C/D"]')!;
    expect(favorite.textContent).toContain("D");
    server().mail.createFolder("ann", "A/B/C/D");
    favorite.click();
    await waitFor(() => store.currentFolder === "A/B/C/D", "favourite opened");
  });
});
