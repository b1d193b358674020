import { describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../src/core/cleanup";
import {
  clearAutocompleteCache,
  getAutocompleteCache,
  loadAutocompleteData,
  type AutocompleteEntry,
} from "../../src/mail/compose/completion";
import { openParams } from "../../src/mail/compose/completion/contactsFolder";
import { sentItems, sentOps } from "../helpers/mailSession";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer } from "../helpers/zenroServer";
import { contactItem } from "../../../testing/zenro-server/contacts.mjs";
import { card, signInWithContacts } from "./completionSession";

const { server } = useZenroServer();
useEngine();

const summary = (list: AutocompleteEntry[]) => list.map((e) => `${e.name}|${e.email}`);
const handleOf = (op: string) => sentItems(server(), op).map((i) => i.attrs.folder);

describe("loading the completion cache", () => {
  it("loads contacts, groups, recent addresses and the directory, all three at once", async () => {
    await signInWithContacts(server());
    const cache = await loadAutocompleteData();
    expect(summary(cache.contacts)).toEqual([
      "Ann Example|ann@example.test",
      "Carl Client|carl@client.test",
    ]);
    expect(cache.contacts[0]).toMatchObject({ source: "contact", sourceIcon: "👤" });
    expect(cache.groups).toMatchObject([
      { name: "Team", source: "group", sourceIcon: "👥", isGroup: true },
    ]);
    expect(cache.groups[0].members).toBeUndefined();
    expect(cache.recentAddresses).toMatchObject([
      { email: "rita@recent.test", name: "Rita", datasetKey: "r1", sourceIcon: "🕐" },
      { email: "ANN@example.test", name: "", datasetKey: "r2" },
    ]);
    // The directory's entries with an address, named by cn without displayName.
    expect(summary(cache.domainDirectory)).toEqual([
      "Ann Example|ann@example.test",
      "Bob Second|bob@example.test",
      "Abe (Ops) Star*|abe@example.test",
    ]);
    expect(cache.loaded).toBe(true);

    const [dir] = sentItems(server(), "listDirectory");
    expect(dir.attrs).toMatchObject({ baseDN: "$domain$", scope: "sub", limit: "200" });
    expect(dir.children.map((c) => c.text)).toEqual(["cn", "mail", "displayName"]);
    const [open] = sentItems(server(), "folderOpen");
    expect(open.attrs).toMatchObject({
      mailbox: "Contacts",
      mailboxClass: "IPF.Contact",
      sortField: "Subject",
    });
    expect(open.children.map((c) => c.text)).toEqual(["Subject", "E-To", "FLAGS"]);
    // Each source's first request went out before the contacts folder answered.
    const bodies = server().syncBodies();
    const first = (op: string) => bodies.findIndex((b) => b.includes(`<${op} `));
    expect(first("datasetList")).toBeLessThan(first("folderBrowse"));
    expect(first("listDirectory")).toBeLessThan(first("folderBrowse"));
    // A loaded cache is answered as it stands.
    server().requests.length = 0;
    expect(await loadAutocompleteData()).toBe(cache);
    expect(sentOps(server())).toEqual([]);
  });

  it.each([
    ["folderOpen", "contacts/groups", ["contacts", "groups"]],
    ["datasetList", "recent", ["recentAddresses"]],
    ["listDirectory", "domain", ["domainDirectory"]],
  ] as const)("a failing %s leaves its source empty and logs %s", async (op, tag, empty) => {
    await signInWithContacts(server());
    server().switches.opErrorText = { [op]: "source down" };
    const cache = await loadAutocompleteData();
    const lists = ["contacts", "groups", "recentAddresses", "domainDirectory"] as const;
    for (const list of lists) {
      expect(cache[list].length === 0, list).toBe((empty as readonly string[]).includes(list));
    }
    expect(cache.loaded).toBe(true);
    expect(console.error).toHaveBeenCalledWith(
      `[loadAutocompleteData] ${tag} failed:`,
      expect.objectContaining({ message: "source down" }),
    );
  });

  it("opens the contacts folder once for two first callers", async () => {
    await signInWithContacts(server());
    const [a, b] = await Promise.all([loadAutocompleteData(), loadAutocompleteData()]);
    expect(a).toBe(b);
    expect(a.contacts).toHaveLength(2);
    expect(sentItems(server(), "folderOpen")).toHaveLength(1);
  });

  it("gives a waiting caller the cache after 30 seconds of a stuck load", async () => {
    vi.useFakeTimers();
    clearAutocompleteCache();
    const cache = getAutocompleteCache();
    cache.loading = true;
    let done = false;
    void loadAutocompleteData().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(29900);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(true);
    expect(console.warn).toHaveBeenCalledWith(
      "[loadAutocompleteData] Timeout waiting for cache load",
    );
    // A load that ends in time hands over the cache at the next look.
    done = false;
    void loadAutocompleteData().then(() => (done = true));
    cache.loaded = true;
    await vi.advanceTimersByTimeAsync(100);
    expect(done).toBe(true);
    cache.loading = false;
  });

  it("reloads with force; logout empties the cache", async () => {
    await signInWithContacts(server());
    await loadAutocompleteData();
    const book = server().mail.resolve("ann", "Contacts")!;
    server().mail.addMessage(book, contactItem(card("Dora New", "", "dora@new.test")));
    expect((await loadAutocompleteData()).contacts).toHaveLength(2);
    expect((await loadAutocompleteData(true)).contacts).toHaveLength(3);

    await runCleanups();
    const cache = getAutocompleteCache();
    expect([
      cache.contacts,
      cache.groups,
      cache.recentAddresses,
      cache.domainDirectory,
      cache.loaded,
    ]).toEqual([[], [], [], [], false]);
  });

  it("reads the directory only when domain books are enabled", async () => {
    await signInWithContacts(server(), { prefs: { EnableDomainBooks: "NO" } });
    const cache = await loadAutocompleteData();
    expect(cache.domainDirectory).toEqual([]);
    expect(sentItems(server(), "listDirectory")).toEqual([]);
  });

  it("browses the first 500 of 600 entries and closes the folder, also after an error", async () => {
    const cards = Array.from({ length: 600 }, (_, i) =>
      card(`P${String(i).padStart(3, "0")} Person`, "", `p${i}@many.test`),
    );
    await signInWithContacts(server(), { cards });
    const cache = await loadAutocompleteData();
    expect(cache.contacts).toHaveLength(500);
    const [browse] = sentItems(server(), "folderBrowse");
    expect(browse.children[0].attrs).toEqual({ from: "0", till: "499" });
    expect(handleOf("folderClose")).toEqual(handleOf("folderOpen"));

    server().requests.length = 0;
    server().switches.opErrorText = { folderBrowse: "browse failed" };
    await loadAutocompleteData(true);
    expect(sentOps(server()).filter((op) => op.startsWith("folder"))).toEqual([
      "folderOpen",
      "folderBrowse",
      "folderClose",
    ]);
  });

  it("takes an already opened answer as the folder being open", async () => {
    const client = await signInWithContacts(server());
    // The handle is still held from an earlier load that could not close it.
    await client.request(
      "folderOpen",
      openParams("Contacts_autocomplete-MM-1", "Contacts", ["Subject", "E-To"]),
    );
    server().switches.folderAlreadyOpened = 1;
    expect((await loadAutocompleteData()).contacts).toHaveLength(2);
  });
});
