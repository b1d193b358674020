// External address books in the contacts store, beside ann's books on the
// test server, through mocked native commands: folders, the selected book's
// contacts, and contact writes routed to the account.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installCaldavIntegrations } from "../../src/calendar/caldav/install";
import { carddavPath } from "../../src/calendar/caldav/paths";
import type { CardDavContact } from "../../src/calendar/caldav/types";
import { nativeContact } from "./contactFixture";
import { useContactsStore } from "../../src/contacts/store";
import type { ContactFolder } from "../../src/contacts/types";
import { useImapStore } from "../../src/mail/imap/store";
import type { ImapAccount } from "../../src/mail/imap/types";
import { closeContactsIndex } from "../../src/contacts/contactsIndex";
import { useEngine } from "../helpers/engineFiles";
import { freshIndexedDB } from "../helpers/fakeIndexedDB";
import { installFakeShell } from "../helpers/fakeShell";
import { sentItems } from "../helpers/mailSession";
import { provideSqlJsToPage } from "../helpers/sqlJsNode";
import { useZenroServer, waitFor } from "../helpers/zenroServer";
import { signInWithBooks } from "../contacts/contactsSession";

const { server } = useZenroServer();
useEngine();

const BOOK = "https://dav.test/ann/friends/";
const PATH = carddavPath("acc-1", BOOK);

const card = (uid: string, fields: Partial<CardDavContact> = {}): CardDavContact =>
  nativeContact({ uid, addressbook_id: BOOK, full_name: uid, ...fields });

let shell: ReturnType<typeof installFakeShell>;
let store: ReturnType<typeof useContactsStore>;
let cards: CardDavContact[] | Error;

const calls = (command: string) => shell.calls.filter((c) => c.command === command);
const book = (): ContactFolder => store.folders.find((f) => f.path === PATH)!;
const names = () => store.contacts.map((c) => c.name);

beforeEach(async () => {
  closeContactsIndex();
  freshIndexedDB();
  provideSqlJsToPage();
  shell = installFakeShell();
  cards = [
    card("Dora Dav", { nickname: "Dee", photo: "data:image/png;base64,AA==" }),
    card("Emil Dav"),
  ];
  shell.answer("carddav_get_addressbooks", ({ accountId }) =>
    accountId === "acc-1" ? [{ id: BOOK, name: "Friends", writable: true }] : [],
  );
  shell.answer("carddav_get_contacts", () => {
    if (cards instanceof Error) throw cards;
    return cards;
  });
  await signInWithBooks(server());
  useImapStore().accounts = [
    {
      id: "acc-1",
      name: "",
      email: "ann@dav.test",
      caldav_url: null,
      carddav_url: "https://dav.test/",
    },
    { id: "acc-2", name: "Mail", email: "m@test", caldav_url: null, carddav_url: null },
  ] as ImapAccount[];
  installCaldavIntegrations();
  store = useContactsStore();
  await store.loadFolders();
  await waitFor(() => book() !== undefined, "address book merged");
});

describe("address books as folders", () => {
  it("merges each book after the server's folders, again after every folder load", async () => {
    const merged = {
      path: PATH,
      name: "Friends (ann@dav.test)",
      type: "contacts",
      count: 0,
      depth: 0,
    };
    expect(store.folders.at(-1)).toMatchObject(merged);
    expect(store.folders.filter((f) => f.path.startsWith("__carddav__/"))).toHaveLength(1);
    await store.loadFolders();
    expect(store.folders.filter((f) => f.path.startsWith("__carddav__/"))).toEqual([book()]);
    expect(store.folders[0].path).toBe("Contacts");
    expect(calls("carddav_get_addressbooks").map((c) => c.args)).toEqual([{ accountId: "acc-1" }]);
  });

  it("shows the book's contacts when selected, and nothing reaches the server", async () => {
    await store.selectFolder(book());
    expect(names()).toEqual(["Dora Dav", "Emil Dav"]);
    expect(store.error).toBeNull();
    expect(calls("carddav_get_contacts").map((c) => c.args)).toEqual([
      { accountId: "acc-1", addressbookId: BOOK },
    ]);
    expect(sentItems(server()).filter((i) => i.attrs.mailbox?.startsWith("__"))).toEqual([]);
    await store.loadContacts();
    expect(calls("carddav_get_contacts")).toHaveLength(2);
  });

  it("empties the list with the error text when the book cannot be read", async () => {
    cards = new Error("REPORT https://dav.test/ann/friends/ -> 403 Forbidden");
    await store.selectFolder(book());
    expect(store.contacts).toEqual([]);
    expect(store.error).toBe("REPORT https://dav.test/ann/friends/ -> 403 Forbidden");
  });

  it("does nothing for a path without a book id or with an unknown one", async () => {
    for (const path of ["__carddav__/acc-1", "__carddav__/acc-1/bm9wZQ"])
      await store.selectFolder({ ...book(), path });
    expect(calls("carddav_get_contacts")).toEqual([]);
  });
});

describe("contact writes in an address book", () => {
  beforeEach(async () => {
    await store.selectFolder(book());
    shell.calls.length = 0;
    vi.useFakeTimers({ toFake: ["setTimeout"] });
  });

  /** The refetches come 1.5 s and 5 s after a write. */
  async function expectRefetches(): Promise<void> {
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls("carddav_get_contacts")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("carddav_get_contacts")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3500);
    expect(calls("carddav_get_contacts")).toHaveLength(2);
  }

  it("creates a contact in the book and lists it at once", async () => {
    shell.answer("carddav_create_contact", () => "new-1");
    const uid = await store.createContact({
      firstName: "Finn",
      lastName: "Dav",
      emails: [{ type: "home", value: "finn@dav.test" }],
    });
    expect(uid).toBe("new-1");
    expect(calls("carddav_create_contact").map((c) => c.args)).toEqual([
      {
        accountId: "acc-1",
        addressbookId: BOOK,
        contact: expect.objectContaining({
          uid: "",
          full_name: "Finn Dav",
          emails: [{ label: "home", value: "finn@dav.test" }],
        }),
      },
    ]);
    expect(names()).toEqual(["Dora Dav", "Emil Dav", "Finn Dav"]);
    await expectRefetches();
  });

  it("updates from the record last read, keeping what the editor does not show", async () => {
    await store.updateContact("Dora Dav", { displayName: "Dora D.", notes: "met in June" });
    const sent = calls("carddav_update_contact")[0].args;
    expect(sent).toMatchObject({ accountId: "acc-1", addressbookId: BOOK, uid: "Dora Dav" });
    expect(sent.contact).toMatchObject({
      uid: "Dora Dav",
      full_name: "Dora D.",
      notes: "met in June",
      nickname: "Dee",
      photo: "data:image/png;base64,AA==",
    });
    expect(names()).toEqual(["Dora D.", "Emil Dav"]);
    await expectRefetches();
  });

  it("deletes a contact, taking one the account no longer has as deleted", async () => {
    shell.fail("carddav_delete_contact", "delete_contact: UID Emil Dav not found in " + BOOK);
    await store.deleteContact("Emil Dav");
    expect(names()).toEqual(["Dora Dav"]);
    shell.fail("carddav_delete_contact", "DELETE -> 423 Locked");
    await expect(store.deleteContact("Dora Dav")).rejects.toThrow("423 Locked");
    expect(names()).toEqual(["Dora Dav"]);
  });

  it("deletes the selected contacts through the account", async () => {
    store.selectAllContacts();
    await store.deleteSelectedContacts();
    expect(calls("carddav_delete_contact").map((c) => c.args.uid)).toEqual([
      "Dora Dav",
      "Emil Dav",
    ]);
    expect(store.contacts).toEqual([]);
    expect(store.selectedIds.size).toBe(0);
  });

  it("leaves the server's books to the store's own writes", async () => {
    vi.useRealTimers();
    await store.selectFolder(store.folders.find((f) => f.path === "Clients")!);
    await store.deleteContact(store.contacts[0].uid);
    expect(sentItems(server(), "messageRemove")).toHaveLength(1);
    expect(shell.calls.filter((c) => c.command.startsWith("carddav_"))).toEqual([]);
  });
});
