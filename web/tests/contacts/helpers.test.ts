import { afterEach, describe, expect, it } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { cleanupSession } from "../../src/core/sessionState";
import { ensureAddressQuoted } from "../../src/contacts/addressQuoting";
import { resolveCidUrls } from "../../src/contacts/cidUrls";
import type { ContactsIndexRow } from "../../src/contacts/contactsIndex";
import { directoryFilter, escapeLdapValue } from "../../src/contacts/directory";
import { enrichFromIndex } from "../../src/contacts/enrichment";
import { filterAndSort, groupByLetter } from "../../src/contacts/listing";
import { newContact, type ContactItem } from "../../src/contacts/types";
import { indexRow } from "./indexFiles";

afterEach(() => cleanupSession());

describe("resolveCidUrls", () => {
  const message = {
    uid: "42",
    folder: "Sent Items",
    attachments: [
      { contentID: "<Logo@x>", partId: "02", filename: "logo ä.png" },
      { partId: "03", filename: "plain.pdf" },
      { contentID: "img1", partId: "04", filename: "a.gif" },
    ],
  };

  it.each([
    ['<img src="cid:logo@X">', '<img src="BASE/Sent%20Items-MM-1/42-02-B/logo%20%C3%A4.png">'],
    [
      '<p style="background:url(CID:img1)">',
      '<p style="background:url(BASE/Sent%20Items-MM-1/42-04-B/a.gif)">',
    ],
    ['<img src="cid:img10">', '<img src="cid:img10">'],
    ['<img src="cid:unknown">', '<img src="cid:unknown">'],
  ])("%s", (html, expected) => {
    const client = initZENROClient({ baseUrl: "http://mail.test:8080" });
    client.session = {
      urlID: "S9",
      userName: "ann",
      x2authRequired: false,
      changePasswordRequired: false,
    };
    expect(resolveCidUrls(html, message)).toBe(
      expected.replace("BASE", "http://mail.test:8080/Session/S9/MIME"),
    );
  });

  it("takes INBOX when the message names no folder", () => {
    const client = initZENROClient({ baseUrl: "http://mail.test" });
    client.session = {
      urlID: "S1",
      userName: "ann",
      x2authRequired: false,
      changePasswordRequired: false,
    };
    expect(
      resolveCidUrls("cid:a", {
        uid: "1",
        attachments: [{ contentID: "a", partId: "01", filename: "x" }],
      }),
    ).toBe("http://mail.test/Session/S1/MIME/INBOX-MM-1/1-01-B/x");
  });
});

describe("ensureAddressQuoted", () => {
  it.each([
    ["Doe, Jane <jane@x.test>", '"Doe, Jane" <jane@x.test>'],
    ["A; B <ab@x.test>", '"A; B" <ab@x.test>'],
    ['Say "Hi", Bob <b@x.test>', '"Say \\"Hi\\", Bob" <b@x.test>'],
    ["Back\\slash, X <x@x.test>", '"Back\\\\slash, X" <x@x.test>'],
    ['"Doe, Jane" <jane@x.test>', '"Doe, Jane" <jane@x.test>'],
    ["Jane Doe <jane@x.test>", "Jane Doe <jane@x.test>"],
    ["jane@x.test", "jane@x.test"],
    ["a, b", "a, b"],
  ])("%s", (address, expected) => {
    expect(ensureAddressQuoted(address)).toBe(expected);
  });
});

describe("directory filter", () => {
  it.each([
    ["a", undefined],
    ["ab", "(|(cn=*ab*)(mail=*ab*)(uid=*ab*))"],
    [")(uid=*", "(|(cn=*\\29\\28uid=\\2a*)(mail=*\\29\\28uid=\\2a*)(uid=*\\29\\28uid=\\2a*))"],
  ])("%j", (text, expected) => {
    expect(directoryFilter(text)).toBe(expected);
  });

  it("escapes the five special characters", () => {
    expect(escapeLdapValue("a*b(c)d\\e\0f")).toBe("a\\2ab\\28c\\29d\\5ce\\00f");
  });
});

describe("listing", () => {
  const people = [
    newContact({ uid: "1", name: "Émile Zola", firstName: "Émile", lastName: "Zola" }),
    newContact({
      uid: "2",
      name: "anna Berg",
      firstName: "anna",
      lastName: "Berg",
      phones: ["+49 30 1"],
    }),
    newContact({ uid: "3", name: "Zed", favorite: true, notes: "met at conf" }),
    newContact({ uid: "4", name: "", organization: "Acme" }),
    newContact({
      uid: "5",
      name: "Eve Adams",
      firstName: "Eve",
      lastName: "adams",
      addresses: [{ formatted: "1 Road, Berlin" }],
    }),
  ];
  const uids = (list: ContactItem[]) => list.map((c) => c.uid);

  it("puts favourites first, then sorts by the chosen name in locale order", () => {
    expect(uids(filterAndSort(people, "", "lastName"))).toEqual(["3", "4", "5", "2", "1"]);
    expect(uids(filterAndSort(people, "", "firstName"))).toEqual(["3", "4", "2", "1", "5"]);
  });

  it.each([
    ["BERLIN", ["5"]],
    ["30 1", ["2"]],
    ["conf", ["3"]],
    ["acme", ["4"]],
    ["zo", ["1"]],
  ])("filters by %j", (query, expected) => {
    expect(uids(filterAndSort(people, query, "lastName"))).toEqual(expected);
  });

  it("groups by the first letter, '#' for no name", () => {
    const groups = groupByLetter(filterAndSort(people, "", "lastName"), "lastName");
    expect(groups.map((g) => [g.letter, uids(g.contacts)])).toEqual([
      ["#", ["4"]],
      ["A", ["5"]],
      ["B", ["2"]],
      ["Z", ["3", "1"]],
    ]);
  });
});

describe("enrichFromIndex", () => {
  const row = (fields: Partial<ContactsIndexRow>) => indexRow({ uid: 7, ...fields });

  it("fills only empty fields and takes lists only when the row has more", () => {
    const contact = newContact({
      uid: "7",
      title: "Own",
      emails: ["a@x", "b@x"],
      email: "a@x",
      phones: ["1"],
    });
    const [filled] = enrichFromIndex(
      [contact],
      [
        row({
          title: "Row",
          notes: "n",
          emails: "c@x, d@x",
          phones: "1, 2",
          addresses: "A 1; B 2",
        }),
      ],
    )!;
    expect(filled).toMatchObject({
      title: "Own",
      notes: "n",
      emails: ["a@x", "b@x"],
      phones: ["1", "2"],
      phone: "1",
      addresses: [{ formatted: "A 1" }, { formatted: "B 2" }],
      addressFormatted: "A 1",
    });
  });

  it("reads group members and answers null when nothing changes", () => {
    const group = newContact({ uid: "7", isGroup: true });
    const [filled] = enrichFromIndex([group], [row({ type: "group", members: "Al <a@x>, b@x" })])!;
    expect(filled.members).toEqual([
      { name: "Al", email: "a@x" },
      { name: "", email: "b@x" },
    ]);
    expect(enrichFromIndex([filled], [row({ type: "group", members: "c@x" })])).toBeNull();
    expect(enrichFromIndex([newContact({ uid: "8" })], [row({ notes: "x" })])).toBeNull();
  });
});
