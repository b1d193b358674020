import { describe, expect, it } from "vitest";
import {
  addRecentAddress,
  clearAllRecentAddresses,
  getAutocompleteCache,
  getUnloadedGroupCount,
  listDirectory,
  loadAllGroupMembers,
  loadAutocompleteData,
  loadGroupMembers,
  registerGroupMembers,
  removeRecentAddress,
} from "../../src/mail/compose/completion";
import { useEngine } from "../helpers/engineFiles";
import { sentItems, sentOps } from "../helpers/mailSession";
import { useZenroServer } from "../helpers/zenroServer";
import { group, signInWithContacts } from "./completionSession";

const { server } = useZenroServer();
useEngine();

const member = (cn: string, email: string) => `<MEMBER CN="${cn}"><VALUE>${email}</VALUE></MEMBER>`;
const GROUPS = [
  group("Team", member("Zoe Zed", "zoe@example.test") + "<MEMBER>al@example.test</MEMBER>"),
  group("Board", member("Bea", "bea@example.test")),
  group("Empty", ""),
];

describe("group members", () => {
  it("reads a group once on first use and takes the stored members afterwards", async () => {
    await signInWithContacts(server(), { cards: GROUPS });
    const cache = await loadAutocompleteData();
    const team = cache.groups.find((g) => g.name === "Team")!;
    server().requests.length = 0;
    expect(await loadGroupMembers(team)).toEqual(["Zoe Zed <zoe@example.test>", "al@example.test"]);
    expect(team.memberCount).toBe(2);
    const [read] = sentItems(server(), "folderRead");
    expect(read.attrs).toMatchObject({
      folder: `Contacts_grp_${team.uid}-MM-1`,
      UID: team.uid,
      totalSizeLimit: "100000",
    });
    expect(sentOps(server())).toEqual(["folderOpen", "folderRead", "folderClose"]);
    server().requests.length = 0;
    await loadGroupMembers(team);
    expect(sentOps(server())).toEqual([]);
    expect(cache.groupMembers.get(team.uid!)).toEqual(team.members);
  });

  it("gives an empty list when the read fails", async () => {
    await signInWithContacts(server(), { cards: GROUPS });
    const cache = await loadAutocompleteData();
    server().switches.opErrorText = { folderRead: "gone" };
    expect(await loadGroupMembers(cache.groups[0])).toEqual([]);
    expect(console.error).toHaveBeenCalled();
  });

  it("loads every group without members through one handle", async () => {
    await signInWithContacts(server(), { cards: GROUPS });
    const cache = await loadAutocompleteData();
    const board = cache.groups.find((g) => g.name === "Board")!;
    registerGroupMembers(board.uid!, ["Bea <bea@example.test>"]);
    expect(getUnloadedGroupCount()).toBe(2);
    server().requests.length = 0;
    expect(await loadAllGroupMembers()).toBe(2);
    expect(new Set(sentItems(server()).map((i) => i.attrs.folder))).toEqual(
      new Set(["Contacts_allGroups-MM-1"]),
    );
    expect(sentOps(server())).toEqual(["folderOpen", "folderRead", "folderRead", "folderClose"]);
    expect(getUnloadedGroupCount()).toBe(0);
    expect(cache.groups.map((g) => g.memberCount)).toEqual([1, 0, 2]);
    expect(await loadAllGroupMembers()).toBe(0);
  });
});

describe("recent addresses", () => {
  it("puts a sent address first once, in any case, and keeps fifty", async () => {
    const cache = getAutocompleteCache();
    cache.recentAddresses = [];
    for (let i = 0; i < 55; i++) addRecentAddress(`u${i}@many.test`);
    addRecentAddress("U54@MANY.test");
    addRecentAddress("no address");
    addRecentAddress('"Nia N" <nia@new.test>');
    expect(cache.recentAddresses).toHaveLength(50);
    expect(cache.recentAddresses.slice(0, 2)).toMatchObject([
      { email: "nia@new.test", name: "Nia N", source: "recent" },
      { email: "u54@many.test" },
    ]);
    expect(cache.recentAddresses.at(-1)!.email).toBe("u6@many.test");
  });

  it("deletes one on the server by its key and clears the whole dataset", async () => {
    await signInWithContacts(server());
    const cache = await loadAutocompleteData();
    await removeRecentAddress("RITA@recent.test", "r1");
    expect(cache.recentAddresses.map((r) => r.email)).toEqual(["ANN@example.test"]);
    expect(sentItems(server(), "datasetDelete")[0].attrs).toMatchObject({
      dataset: "RecentAddresses",
      name: "r1",
    });
    expect([...server().datasets.dataset("ann", "RecentAddresses").keys()]).toEqual(["r2"]);

    // A failed delete is logged; the address stays gone here.
    server().switches.opErrorText = { datasetDelete: "locked" };
    await removeRecentAddress("ann@example.test", "r2");
    expect(cache.recentAddresses).toEqual([]);
    expect(console.error).toHaveBeenCalledWith("[removeRecentAddress] failed:", expect.anything());

    cache.recentAddresses = [...cache.recentAddresses, { ...cache.contacts[0], source: "recent" }];
    server().switches.opErrorText = { datasetRemove: "locked" };
    await expect(clearAllRecentAddresses()).rejects.toThrow("locked");
    server().switches.opErrorText = {};
    await clearAllRecentAddresses();
    expect(cache.recentAddresses).toEqual([]);
    expect(sentItems(server(), "datasetRemove").at(-1)!.attrs).toMatchObject({
      dataset: "RecentAddresses",
    });
    expect(server().datasets.dataset("ann", "RecentAddresses").size).toBe(0);
  });
});

describe("directory search", () => {
  it("sends the defaults and escapes a search text inside the name and address filter", async () => {
    await signInWithContacts(server());
    const found = await listDirectory({ filter: "Ops) Star*" });
    expect(found).toEqual([
      {
        dn: "uid=abe,ou=people,dc=example,dc=test",
        fields: { cn: "Abe (Ops) Star*", mail: "abe@example.test" },
      },
    ]);
    const [sent] = sentItems(server(), "listDirectory");
    expect(sent.attrs).toMatchObject({
      baseDN: "$domain$",
      scope: "sub",
      limit: "50",
      cookie: "",
      filter: "(|(cn=*Ops\\) Star\\**)(mail=*Ops\\) Star\\**))",
    });
    expect(sent.children.map((c) => c.text)).toEqual([
      "cn",
      "sn",
      "mail",
      "o",
      "ou",
      "telephoneNumber",
      "mobile",
      "title",
    ]);
    expect((await listDirectory({ filter: "a\\b" })).length).toBe(0);
    expect(sentItems(server(), "listDirectory")[1].attrs.filter).toBe(
      "(|(cn=*a\\\\b*)(mail=*a\\\\b*))",
    );
  });

  it("sends a filter beginning with a bracket as it stands", async () => {
    await signInWithContacts(server());
    const found = await listDirectory({
      filter: "(uid=bob)",
      baseDN: "ou=people,dc=example,dc=test",
      limit: 5,
      fields: ["mail"],
    });
    expect(found).toEqual([
      { dn: "uid=bob,ou=people,dc=example,dc=test", fields: { mail: "bob@example.test" } },
    ]);
    expect(sentItems(server(), "listDirectory")[0].attrs).toMatchObject({
      filter: "(uid=bob)",
      baseDN: "ou=people,dc=example,dc=test",
      limit: "5",
    });
  });

  it("passes the server's error on", async () => {
    await signInWithContacts(server());
    server().switches.opErrorText = { listDirectory: "ldap down" };
    await expect(listDirectory({ filter: "bo" })).rejects.toThrow("ldap down");
  });
});
