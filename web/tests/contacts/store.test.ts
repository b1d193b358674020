import { beforeEach, describe, expect, it, vi } from "vitest";
import { contactItem } from "../../../testing/zenro-server/contacts.mjs";
import { getAutocompleteCache } from "../../src/mail/compose/completion";
import { runCleanups } from "../../src/core/cleanup";
import { getPrefs } from "../../src/core/prefs";
import { offlineMode } from "../../src/offline/gate";
import { closeContactsIndex } from "../../src/contacts/contactsIndex";
import { useContactsStore } from "../../src/contacts/store";
import { useEngine } from "../helpers/engineFiles";
import { freshIndexedDB } from "../helpers/fakeIndexedDB";
import { provideSqlJsToPage } from "../helpers/sqlJsNode";
import { bodyUids, sentItems } from "../helpers/mailSession";
import { useZenroServer, waitFor } from "../helpers/zenroServer";
import { card, signInWithBooks } from "./contactsSession";
import { indexRow, storeIndexCopy } from "./indexFiles";

const { server } = useZenroServer();
useEngine();

beforeEach(() => {
  closeContactsIndex();
  freshIndexedDB();
  provideSqlJsToPage();
});

async function loadedStore(prefs: Record<string, string> = {}) {
  const client = await signInWithBooks(server(), prefs);
  const store = useContactsStore();
  await store.loadFolders();
  await store.loadContacts();
  return { client, store };
}

const names = (store: ReturnType<typeof useContactsStore>) =>
  store.filteredContacts.map((c) => c.name);

describe("contact folders", () => {
  it("lists the books in order with their types, counts and depths", async () => {
    await signInWithBooks(server());
    const store = useContactsStore();
    await store.loadFolders();
    expect(store.folders.map((f) => [f.path, f.name, f.type, f.depth, f.count])).toEqual([
      ["Contacts", "Contacts", "contacts", 0, 3],
      ["Contacts/Family", "Family", "contacts", 1, 0],
      ["Contacts/Family/Cousins", "Cousins", "contacts", 2, 0],
      ["Clients", "Clients", "contacts", 0, 1],
      ["$directory:$domain$$", "(My Domain)", "domain", 0, 0],
      ["$shared$", "Shared Folders", "shared-root", 0, 2],
      ["$shared:dan@example.test$", "dan@example.test", "shared-owner", 1, 2],
      ["~dan@example.test/Team Book", "Team Book", "contacts", 2, 2],
      ["$recent$", "Recent", "recent", 0, 0],
    ]);
    expect(store.selectedFolder?.path).toBe("Contacts");
    // Collapsed branches hide their descendants.
    const visible = () => store.visibleFolders.map((f) => f.path);
    expect(visible()).toEqual([
      "Contacts",
      "Clients",
      "$directory:$domain$$",
      "$shared$",
      "$recent$",
    ]);
    store.toggleFolderExpand("Contacts");
    store.toggleFolderExpand("$shared$");
    expect(visible()).toContain("Contacts/Family");
    expect(visible()).not.toContain("Contacts/Family/Cousins");
    expect(visible()).toContain("$shared:dan@example.test$");
    expect(visible()).not.toContain("~dan@example.test/Team Book");
  });

  it("lists nothing in the offline mode", async () => {
    await signInWithBooks(server());
    const store = useContactsStore();
    offlineMode.value = true;
    try {
      await store.loadFolders();
      await store.loadContacts();
    } finally {
      offlineMode.value = false;
    }
    expect(sentItems(server())).toEqual([]);
    expect(store.folders).toEqual([]);
  });

  it("names the domain directory itself when the preferences list no book", async () => {
    await signInWithBooks(server(), { EnableDomainBooks: "NO" });
    const store = useContactsStore();
    await store.loadFolders();
    const domain = store.folders.filter((f) => f.type === "domain");
    expect(domain.map((f) => [f.path, f.name, f.baseDN])).toEqual([
      ["$directory:$domain$$", "Domain Directory", "$domain$"],
    ]);
  });
});

describe("loading contacts", () => {
  it("opens the folder with the list fields, browses 0 to 499 and reads each item", async () => {
    server().switches.folderAlreadyOpened = 1;
    const { store } = await loadedStore();
    const opens = sentItems(server(), "folderOpen");
    expect(opens).toHaveLength(2);
    expect(opens[0].attrs).toMatchObject({
      mailbox: "Contacts",
      mailboxClass: "IPF.Contact",
      sortField: "Subject",
    });
    expect(opens[0].children.map((c) => c.text)).toEqual([
      "Subject",
      "E-To",
      "FLAGS",
      "X-Telnum",
      "Organization",
    ]);
    expect(sentItems(server(), "folderClose")).toHaveLength(1);
    expect(sentItems(server(), "folderBrowse")[0].children[0].attrs).toEqual({
      from: "0",
      till: "499",
    });
    expect(names(store)).toEqual(["Adam Apple", "Team", "Zoe Zed"]);
    const zoe = store.contacts.find((c) => c.name === "Zoe Zed")!;
    expect(zoe).toMatchObject({
      firstName: "Zoe",
      lastName: "Zed",
      organization: "Acme",
      email: "zoe@example.test",
    });
    // The members come from the card or the contacts index, not the listing.
    expect(store.contacts.find((c) => c.name === "Team")).toMatchObject({ isGroup: true });
    expect(store.getOpenFolder()).toEqual({ handle: "Contacts-MM-1", mailbox: "Contacts" });
  });

  it("closes the handle and keeps the server's text when a load fails", async () => {
    const { store } = await loadedStore();
    server().switches.opErrorText = { folderBrowse: "browse refused" };
    server().requests.length = 0;
    await store.selectFolder(store.folders.find((f) => f.path === "Clients")!);
    expect(store.error).toBe("browse refused");
    expect(store.getOpenFolder()).toBeNull();
    expect(sentItems(server(), "folderClose").map((i) => i.attrs.folder)).toEqual(["Clients-MM-1"]);
    expect(store.loading).toBe(false);
  });

  it("searches the directory from two characters, its text escaped; a failure has its own text", async () => {
    const { store } = await loadedStore();
    await store.selectFolder(store.folders.find((f) => f.type === "domain")!);
    expect(sentItems(server(), "listDirectory")[0].attrs.filter).toBeUndefined();
    expect(store.contacts.map((c) => c.email)).toContain("room1");
    await store.searchContacts("a");
    expect(sentItems(server(), "listDirectory")[1].attrs.filter).toBeUndefined();
    await store.searchContacts("Ops) Star*");
    expect(sentItems(server(), "listDirectory")[2].attrs.filter).toBe(
      "(|(cn=*Ops\\29 Star\\2a*)(mail=*Ops\\29 Star\\2a*)(uid=*Ops\\29 Star\\2a*))",
    );
    expect(store.contacts.map((c) => [c.uid, c.name, c.isDomainUser])).toEqual([
      ["uid=abe,ou=people,dc=example,dc=test", "Abe (Ops) Star*", true],
    ]);
    await store.searchContacts("bob");
    expect(store.contacts[0]).toMatchObject({
      phone: "+1 555 0102",
      organization: "Sales",
      email: "bob@example.test",
    });
    server().switches.opErrorText = { listDirectory: "ldap down" };
    await store.searchContacts("bo");
    expect(store.error).toBe("Directory not available");
  });

  it("lists recent addresses from the completion cache", async () => {
    const { store } = await loadedStore();
    getAutocompleteCache().recentAddresses = [
      { email: "r@x.test", name: "Rita", datasetKey: "k1", source: "recent", sourceIcon: "🕐" },
    ];
    await store.selectFolder(store.folders.find((f) => f.type === "recent")!);
    expect(store.contacts).toMatchObject([
      { uid: "r@x.test", name: "Rita", isRecentAddress: true, datasetKey: "k1" },
    ]);
    await store.deleteContact("r@x.test");
    expect(getAutocompleteCache().recentAddresses).toEqual([]);
    expect(store.contacts).toEqual([]);
  });
});

describe("reading a contact", () => {
  it("reads the vCard once; a group's members go to the completion", async () => {
    const { store } = await loadedStore();
    const adam = store.contacts.find((c) => c.name === "Adam Apple")!;
    await store.selectContact(adam);
    expect(store.selectedContact).toMatchObject({
      birthday: "1984-02-29",
      phones: ["+1 555"],
      vCardLoaded: true,
    });
    expect(store.selectedContact?.rawVCard?._tagName).toBe("vCard");
    await store.selectContact(store.selectedContact);
    expect(sentItems(server(), "folderRead")).toHaveLength(1);
    expect(sentItems(server(), "folderRead")[0].attrs.totalSizeLimit).toBe("100000");
    const team = store.contacts.find((c) => c.name === "Team")!;
    await store.selectContact(team);
    expect(store.selectedContact?.members).toEqual([
      { name: "Zoe Zed", email: "zoe@example.test" },
    ]);
    expect(getAutocompleteCache().groupMembers.get(team.uid)).toEqual([
      "Zoe Zed <zoe@example.test>",
    ]);
  });

  it("reads a card kept as vCard text", async () => {
    const { store } = await loadedStore();
    const book = server().mail.resolve("ann", "Clients")!;
    server().mail.addMessage(
      book,
      contactItem("BEGIN:VCARD\r\nFN:Tex Text\r\nNOTE:folded\r\n  note\r\nEND:VCARD\r\n"),
    );
    await store.selectFolder(store.folders.find((f) => f.path === "Clients")!);
    await store.selectContact(store.contacts.find((c) => c.name === "Tex Text")!);
    expect(store.selectedContact).toMatchObject({ notes: "folded note", vCardLoaded: true });
  });

  it("fills empty fields from the contacts index", async () => {
    // Zoe is the first contact of the main book.
    await storeIndexCopy("ann", [
      indexRow({
        uid: 1,
        fullName: "Zoe Zed",
        firstName: "Zoey",
        emails: "zoe@example.test, z@home.test",
        organization: "Other",
        department: "Labs",
        addresses: "1 Road, Town",
        hasCertificate: true,
      }),
    ]);
    const { store } = await loadedStore();
    const zoe = store.contacts.find((c) => c.name === "Zoe Zed")!;
    expect(zoe.uid).toBe("1");
    await waitFor(() => store.contacts.some((c) => c.department === "Labs"), "enrichment");
    expect(store.contacts.find((c) => c.uid === zoe.uid)).toMatchObject({
      firstName: "Zoe",
      organization: "Acme",
      department: "Labs",
      emails: ["zoe@example.test", "z@home.test"],
      addressFormatted: "1 Road, Town",
      hasCertificate: true,
    });
  });
});

describe("writes", () => {
  it("creates a contact and updates it keeping the stored vCard", async () => {
    const { store } = await loadedStore();
    const uid = await store.createContact({
      displayName: "New Person",
      emails: [{ type: "home", value: "new@x.test" }],
      addresses: [{ city: "Town", zip: "123" }],
      title: "Chief",
      birthday: "2001-02-03",
      x509Base64: "MIIB",
    });
    const create = sentItems(server(), "contactAppend")[0];
    expect(create.attrs).toMatchObject({
      folder: "Contacts-MM-1",
      targetMailbox: "Contacts",
      report: "uid",
    });
    expect(create.children[0].tag).toBe("vCard");
    const created = Object.fromEntries(create.children[0].children.map((c) => [c.tag, c]));
    expect(created.TITLE.children[0].text).toBe("Chief");
    expect(created.BDAY.text).toBe("20010203");
    expect(created.UID.children[0].text).toMatch(/^\d+\.\d+$/);
    expect(created.KEY.children.map((c) => [c.tag, c.text])).toEqual([
      ["X509", ""],
      ["BINVAL", "MIIB"],
    ]);
    expect(store.contacts.find((c) => c.uid === uid)).toMatchObject({
      name: "New Person",
      addresses: [{ postalCode: "123", formatted: "Town, 123" }],
    });

    const adam = store.contacts.find((c) => c.name === "Adam Apple")!;
    await store.selectContact(adam);
    await store.updateContact(adam.uid, { title: "Boss" });
    const update = sentItems(server(), "contactAppend")[1];
    expect(update.attrs).toMatchObject({ replacesUID: adam.uid, checkOld: "yes" });
    const sentCard = update.children[0];
    expect(sentCard.children.find((c) => c.tag === "BDAY")?.text).toBe("19840229");
    // Only the stored card has the web site: the update changed it, not a new card.
    expect(sentCard.children.find((c) => c.tag === "URL")?.children[0].text).toBe(
      "https://adam.test",
    );
    expect(sentCard.children.find((c) => c.tag === "TITLE")?.children[0].text).toBe("Boss");
    expect(store.selectedContact).toMatchObject({
      title: "Boss",
      favorite: true,
      name: "Adam Apple",
    });
    expect(store.selectedContact?.uid).not.toBe(adam.uid);
  });

  it("writes a group with its texts escaped", async () => {
    const { store } = await loadedStore();
    const team = store.contacts.find((c) => c.name === "Team")!;
    await store.updateGroup(team.uid, {
      displayName: 'A & B <"x">',
      members: [
        { name: 'Q "Z"', email: "q@x.test" },
        { name: "", email: "" },
      ],
      notes: "n",
    });
    const body = server()
      .syncBodies()
      .find((b) => b.includes("<contactAppend"))!;
    expect(body).toContain("<FN><VALUE>A &amp; B &lt;&quot;x&quot;&gt;</VALUE></FN>");
    expect(body).toContain('<MEMBER CN="Q &quot;Z&quot;"><VALUE>q@x.test</VALUE></MEMBER>');
    expect(body).toMatch(/<UID><VALUE>\d+\.\d+<\/VALUE><\/UID>/);
    expect(store.contacts.find((c) => c.name === 'A & B <"x">')).toMatchObject({
      isGroup: true,
      notes: "n",
    });
  });

  it("deletes 25 selected contacts with at most 10 removals at once", async () => {
    const { store } = await loadedStore();
    const book = server().mail.resolve("ann", "Clients")!;
    for (let i = 0; i < 25; i++) server().mail.addMessage(book, contactItem(card(`P${i} Q`)));
    await store.selectFolder(store.folders.find((f) => f.path === "Clients")!);
    expect(store.contacts).toHaveLength(26);
    store.contacts.slice(0, 25).forEach((c) => store.toggleSelect(c.uid));
    // Held long enough for every running removal to arrive at the server on a loaded machine.
    server().switches.opHoldMs = { messageRemove: 500 };
    await store.deleteSelectedContacts();
    expect(server().opPeaks.messageRemove).toBe(10);
    expect(store.contacts).toHaveLength(1);
    expect(book.messages).toHaveLength(1);
    expect(store.selectedIds.size).toBe(0);
  });

  it("flags a favourite, and a refused toggle leaves the contact as it was", async () => {
    const { store } = await loadedStore();
    const zoe = store.contacts.find((c) => c.name === "Zoe Zed")!;
    await store.toggleFavorite(zoe);
    const mark = sentItems(server(), "messageMark")[0];
    expect([mark.attrs.flags, bodyUids(mark)]).toEqual(["Flagged", [zoe.uid]]);
    expect(names(store)[0]).toBe("Adam Apple");
    server().switches.opErrorText = { messageMark: "read only" };
    const flagged = store.contacts.find((c) => c.uid === zoe.uid)!;
    await expect(store.toggleFavorite(flagged)).rejects.toThrow("read only");
    expect(store.contacts.find((c) => c.uid === zoe.uid)?.favorite).toBe(true);
  });
});

describe("notifications and preferences", () => {
  it("adds, drops and merges entries the server reports, and follows book counts", async () => {
    const { store, client } = await loadedStore();
    const book = server().mail.resolve("ann", "Contacts")!;
    const added = server().mail.addMessage(book, contactItem(card("Nina New")));
    await waitFor(() => store.contacts.some((c) => c.name === "Nina New"), "added entry");
    const zoe = book.messages.find((m) => m.raw.includes("Zoe Zed"))!;
    server().mail.setFlags(book, zoe, ["Flagged"]);
    await waitFor(
      () => store.contacts.find((c) => c.uid === String(zoe.uid))?.favorite === true,
      "merge",
    );
    server().mail.removeMessage(book, added);
    await waitFor(() => !store.contacts.some((c) => c.name === "Nina New"), "dropped entry");
    server().pushAsync(
      client.getSessionId(),
      '<mailboxModified mailbox="Clients" Messages="7" Unseen="0"/>',
    );
    await waitFor(() => store.folders.find((f) => f.path === "Clients")?.count === 7, "count");
  });

  it("ignores reports while a load runs and those of a book left for the directory", async () => {
    const { store, client } = await loadedStore();
    const ghost = (uid: string) =>
      server().pushAsync(
        client.getSessionId(),
        `<folderReport folder="Contacts-MM-1" mode="added" UID="${uid}"><Subject>Ghost</Subject></folderReport>`,
      );
    server().switches.opHoldMs = { folderBrowse: 200 };
    const loading = store.loadContacts();
    await waitFor(() => store.loading, "the load");
    ghost("98");
    await loading;
    await store.selectFolder(store.folders.find((f) => f.type === "domain")!);
    ghost("99");
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(store.contacts.map((c) => c.name)).not.toContain("Ghost");
    await expect(store.deleteContact(store.contacts[0].uid)).rejects.toThrow("No folder open");
  });

  it("saves the card preferences 2 s after the last change, not before the reload guard", async () => {
    const { store } = await loadedStore({ NorvaContactsCardPrefs: '{"cardWidth":320}' });
    vi.useFakeTimers();
    expect(store.cardDisplayPrefs.cardWidth).toBe(320);
    await store.loadFolders();
    store.setCardDisplayPref("showPhone", false);
    vi.advanceTimersByTime(5000);
    expect(sentItems(server(), "prefsStore")).toHaveLength(0);
    vi.advanceTimersByTime(100);
    store.setCardDisplayPref("showOrganization", true);
    vi.advanceTimersByTime(1000);
    store.setCardDisplayPref("cardWidth", 300);
    vi.advanceTimersByTime(1999);
    expect(sentItems(server(), "prefsStore")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    vi.useRealTimers();
    await waitFor(() => sentItems(server(), "prefsStore").length === 1, "save");
    const stored = JSON.parse(sentItems(server(), "prefsStore")[0].children[0].text);
    expect(stored).toMatchObject({ showPhone: false, showOrganization: true, cardWidth: 300 });
    expect(getPrefs().NorvaContactsCardPrefs).toBe(JSON.stringify(stored));
  });

  it("forgets the first user at logout", async () => {
    const { store } = await loadedStore();
    getAutocompleteCache().recentAddresses = [
      { email: "r@x.test", name: "", datasetKey: "k", source: "recent", sourceIcon: "🕐" },
    ];
    const team = store.contacts.find((c) => c.isGroup)!;
    await store.selectContact(team);
    expect(getAutocompleteCache().groupMembers.get(team.uid)).toHaveLength(1);
    store.searchQuery = "zo";
    await runCleanups();
    expect(store.contacts).toEqual([]);
    expect(store.folders).toEqual([]);
    expect([
      store.selectedFolder,
      store.selectedContact,
      store.getOpenFolder(),
      store.searchQuery,
    ]).toEqual([null, null, null, ""]);
    // The old folder's reports reach nothing any more.
    const book = server().mail.resolve("ann", "Contacts")!;
    server().mail.addMessage(book, contactItem(card("Late Comer")));
    await new Promise((r) => setTimeout(r, 300));
    expect(store.contacts).toEqual([]);
    expect(getAutocompleteCache().recentAddresses).toEqual([]);
    expect(getAutocompleteCache().groupMembers.get(team.uid)).toBeUndefined();
  });
});
