// The IMAP tree's own logic over a recording IMAP API; the real account is
// driven in the browser test against Dovecot.
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ImapMailboxTree } from "../../../src/mail/folders";
import { imapApi, useImapStore, type ImapAccount, type ImapMailbox } from "../../../src/mail/imap";
import type { ImapEmail } from "../../../src/mail/imap";
import { useMailStore } from "../../../src/mail/store";

const box = (path: string, type = "folder", unseen = 0): ImapMailbox => ({
  path,
  name: path.split(/[./]/).pop()!,
  mailbox_type: type,
  total: 0,
  unseen,
  children: [],
  attributes: [],
});

let wrapper: VueWrapper | null = null;
let imap: ReturnType<typeof useImapStore>;

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  for (const name of ["createMailbox", "renameMailbox", "deleteMailbox", "moveMessage"] as const)
    vi.spyOn(imapApi, name).mockResolvedValue(undefined);
  imap = useImapStore();
  vi.spyOn(imap, "selectMailbox").mockImplementation(async (path) => {
    imap.activeMailbox = path;
  });
  vi.spyOn(imap, "reloadMailboxes").mockResolvedValue(undefined);
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

async function shown(mailboxes: ImapMailbox[], delimiter: string | Error, active = "INBOX") {
  const spy = vi.spyOn(imapApi, "getHierarchyDelimiter");
  if (delimiter instanceof Error) spy.mockRejectedValue(delimiter);
  else spy.mockResolvedValue(delimiter);
  imap.accounts = [{ id: "acc", name: "Dot Account", email: "dot@example.test" } as ImapAccount];
  imap.activeAccountId = "acc";
  imap.isImapMode = true;
  imap.mailboxes = mailboxes;
  imap.activeMailbox = active;
  wrapper = mount(ImapMailboxTree, { attachTo: document.body });
  await flushPromises();
}

const paths = () =>
  [...document.querySelectorAll<HTMLElement>(".folder-row")].map(
    (r) => `${r.style.paddingLeft}:${r.dataset.path}`,
  );
const row = (path: string) => document.querySelector<HTMLElement>(`[data-path="${path}"]`)!;
const dialogText = () => document.querySelector(".folder-dialog")?.textContent ?? "";
const submit = () => document.querySelector<HTMLButtonElement>(".folder-dialog__submit")!;

async function openMenu(path: string) {
  row(path).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
  // Once drawn, the menu starts listening for clicks on the next turn: wait
  // for the drawing, then for a turn queued after the menu's own.
  await flushPromises();
  await new Promise((resolve) => setTimeout(resolve, 0));
  await flushPromises();
}
async function choose(id: string) {
  document.querySelector<HTMLElement>(`[data-menu="${id}"]`)!.click();
  await flushPromises();
}
async function type(value: string) {
  const input = document.querySelector<HTMLInputElement>('[data-field="name"]')!;
  input.value = value;
  input.dispatchEvent(new Event("input"));
  await flushPromises();
}

describe("the IMAP folder tree", () => {
  it("hangs A.B under A with the delimiter '.', and expands the active mailbox's ancestors", async () => {
    await shown(
      [box("INBOX", "inbox", 3), box("A"), box("A.B"), box("A.B.C"), box("X.Y")],
      ".",
      "A.B.C",
    );
    expect(paths()).toEqual(["8px:A", "22px:A.B", "36px:A.B.C", "8px:INBOX", "8px:X.Y"]);
    expect(row("INBOX").querySelector(".folder-row__badge")!.textContent).toBe("3");
    expect(row("A").querySelector(".folder-row__badge")).toBeNull();
  });

  it("falls back to '/' when the delimiter cannot be read", async () => {
    await shown([box("INBOX", "inbox"), box("A"), box("A/B")], new Error("offline"));
    row("A").querySelector<HTMLElement>(".folder-row__expander")!.click();
    await flushPromises();
    expect(paths()).toEqual(["8px:A", "22px:A/B", "8px:INBOX"]);
  });

  it("protects system folders and offers rename and delete on the others", async () => {
    await shown([box("INBOX", "inbox"), box("Archive", "archive"), box("Work")], "/");
    await openMenu("Archive");
    expect(
      [...document.querySelectorAll<HTMLElement>("[data-menu]")].map((e) => e.dataset.menu),
    ).toEqual(["subfolder"]);
    expect(document.querySelector(".folder-menu__note")!.textContent).toBe(
      "System folder — protected",
    );
    document.body.click();
    await flushPromises();
    expect(document.querySelector(".folder-menu")).toBeNull();
    await openMenu("Work");
    expect(
      [...document.querySelectorAll<HTMLElement>("[data-menu]")].map((e) => e.dataset.menu),
    ).toEqual(["subfolder", "rename", "delete"]);
  });

  it("creates at top level and below a folder with the preview", async () => {
    await shown([box("INBOX", "inbox"), box("Work")], ".");
    document.querySelector<HTMLElement>('[data-action="new-folder"]')!.click();
    await flushPromises();
    expect(dialogText()).toContain("New folder");
    expect(submit().disabled).toBe(true);
    await type("Top");
    submit().click();
    await flushPromises();
    expect(imapApi.createMailbox).toHaveBeenLastCalledWith("acc", "Top");
    expect(imap.reloadMailboxes).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".folder-dialog")).toBeNull();

    await openMenu("Work");
    await choose("subfolder");
    expect(dialogText()).toContain("New subfolder of Work");
    expect(document.querySelector(".imap-tree__preview")!.textContent).toBe(" Will create Work.…");
    await type("Q1");
    expect(document.querySelector(".imap-tree__preview")!.textContent).toBe(" Will create Work.Q1");
    submit().click();
    await flushPromises();
    expect(imapApi.createMailbox).toHaveBeenLastCalledWith("acc", "Work.Q1");
  });

  it("renames the active mailbox and selects it under its new path; errors stay in the dialog", async () => {
    await shown([box("INBOX", "inbox"), box("Work"), box("Work.Old")], ".", "Work.Old");
    vi.mocked(imapApi.renameMailbox).mockRejectedValueOnce(new Error("NO [ALREADYEXISTS] exists"));
    await openMenu("Work.Old");
    await choose("rename");
    expect(dialogText()).toContain("Rename Old");
    await type("New");
    submit().click();
    await flushPromises();
    expect(document.querySelector(".folder-dialog__error")!.textContent).toBe(
      "NO [ALREADYEXISTS] exists",
    );
    submit().click();
    await flushPromises();
    expect(imapApi.renameMailbox).toHaveBeenLastCalledWith("acc", "Work.Old", "Work.New");
    expect(imap.selectMailbox).toHaveBeenCalledWith("Work.New");
    expect(document.querySelector(".folder-dialog")).toBeNull();
  });

  it("deletes with the subfolder count and falls back to INBOX when the mailbox was active", async () => {
    await shown(
      [box("INBOX", "inbox"), box("Work"), box("Work.A"), box("Work.A.B"), box("Solo")],
      ".",
      "Work",
    );
    await openMenu("Work");
    await choose("delete");
    expect(document.querySelector(".folder-dialog__title")!.textContent).toBe('Delete "Work"?');
    expect(dialogText()).toContain(
      "This will delete the folder AND 2 subfolder(s). All messages inside will be removed.",
    );
    submit().click();
    await flushPromises();
    expect(imapApi.deleteMailbox).toHaveBeenCalledWith("acc", "Work", true);
    expect(imap.selectMailbox).toHaveBeenCalledWith("INBOX");

    await openMenu("Solo");
    await choose("delete");
    expect(dialogText()).toContain(
      "All messages inside will be removed. This cannot be undone from norva-all.",
    );
    submit().click();
    await flushPromises();
    expect(imapApi.deleteMailbox).toHaveBeenLastCalledWith("acc", "Solo", false);
  });

  it("moves dropped UIDs one at a time and clears the open message", async () => {
    await shown([box("INBOX", "inbox"), box("Work")], "/");
    imap.emails = ["1", "2", "3"].map((uid) => ({ uid }) as ImapEmail);
    const mail = useMailStore();
    mail.selectEmail("2", "__imap__/acc/INBOX");
    const order: string[] = [];
    vi.mocked(imapApi.moveMessage).mockImplementation(async (_a, _m, uid) => void order.push(uid));
    const data = { "application/json": JSON.stringify({ type: "message", uids: ["1", "2"] }) };
    const drop = Object.assign(new Event("drop", { bubbles: true, cancelable: true }), {
      dataTransfer: { getData: (t: string) => data[t as keyof typeof data] ?? "" },
    });
    row("Work").dispatchEvent(drop);
    await flushPromises();
    expect(order).toEqual(["1", "2"]);
    expect(imapApi.moveMessage).toHaveBeenCalledWith("acc", "INBOX", "1", "Work");
    expect(imap.emails.map((e) => e.uid)).toEqual(["3"]);
    expect(mail.selectedEmailUid).toBeNull();
  });
});
