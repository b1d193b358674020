import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useContactsStore } from "../../src/contacts/store";
import { newContact } from "../../src/contacts/types";
import {
  clearAutocompleteCache,
  collectMembers,
  findExistingContactForEmail,
  getAutocompleteCache,
  lookupAddressSource,
  parseAddresses,
  searchRecipients,
  type AutocompleteEntry,
  type EntrySource,
} from "../../src/mail/compose/completion";
import type { ZENROElement } from "../../src/core/xml";
import { useEngine } from "../helpers/engineFiles";

const index = vi.hoisted(() => ({
  state: { ready: true },
  rows: [] as Array<Record<string, unknown>>,
  calls: [] as unknown[][],
}));
vi.mock("../../src/contacts/contactsIndex", () => ({
  contactsIndexState: index.state,
  searchContacts: (text: string, options: unknown) => {
    index.calls.push([text, options]);
    return index.rows;
  },
}));

useEngine();

const ICONS = { contact: "👤", group: "👥", recent: "🕐", domain: "🏢" };
const e = (source: EntrySource, name: string, email: string, extra = {}): AutocompleteEntry => ({
  name,
  email,
  source,
  sourceIcon: ICONS[source],
  ...extra,
});

function fill(
  lists: Partial<
    Record<"contacts" | "groups" | "recentAddresses" | "domainDirectory", AutocompleteEntry[]>
  >,
) {
  clearAutocompleteCache();
  Object.assign(getAutocompleteCache(), lists, { loaded: true });
}

const found = (text: string) =>
  searchRecipients(text).map((r) => `${r.source}:${r.name || r.email}`);

describe("searching the cache", () => {
  it("offers the group first, then the contact once over its recent twin", () => {
    fill({
      groups: [e("group", "Annex team", "", { uid: "g1", isGroup: true })],
      contacts: [e("contact", "Anna Berg", "anna@example.test", { uid: "1" })],
      recentAddresses: [e("recent", "", "ANNA@example.test")],
      domainDirectory: [
        e("domain", "Anna B.", "anna@example.test"),
        e("domain", "Hanna", "h@x.test"),
      ],
    });
    expect(found("an")).toEqual(["group:Annex team", "contact:Anna Berg", "domain:Hanna"]);
    expect(found("AN")).toEqual(found("an"));
    expect(found(" ")).toEqual([]);
  });

  it("matches recent addresses by address only and stops at ten, groups counted", () => {
    fill({
      groups: [e("group", "Sales x", ""), e("group", "Sales x", "")],
      contacts: Array.from({ length: 7 }, (_, i) => e("contact", `X${i}`, `c${i}@x.test`)),
      recentAddresses: [
        e("recent", "Xavier", "rec@y.test"),
        e("recent", "", "r1@x.test"),
        e("recent", "", "r2@x.test"),
      ],
    });
    const names = found("x");
    expect(names).toHaveLength(10);
    expect(names.slice(0, 2)).toEqual(["group:Sales x", "group:Sales x"]);
    expect(names.at(-1)).toBe("recent:r1@x.test");
    expect(found("xavier")).toEqual([]);
  });
});

describe("where an address comes from", () => {
  it.each([
    ["Anna <ANNA@example.test>", "contact", "Anna Berg", "👤"],
    ["zoe@example.test", "group", "Team", "👥"],
    ["rita@recent.test", "recent", "Rita", "🕐"],
    ["Dir <dir@example.test>", "domain", "Dir Ector", "🏢"],
    ["someone@else.test", "manual", "", ""],
  ])("%s is %s", (address, source, name, icon) => {
    fill({
      contacts: [e("contact", "Anna Berg", "anna@example.test", { uid: "1" })],
      groups: [e("group", "Team", "", { members: ["Zoe Zed <zoe@example.test>"] })],
      recentAddresses: [
        e("recent", "Rita", "rita@recent.test"),
        e("recent", "", "anna@example.test"),
      ],
      domainDirectory: [e("domain", "Dir Ector", "dir@example.test")],
    });
    expect(lookupAddressSource(address)).toEqual({ source, name, icon });
  });
});

describe("finding a saved contact", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    index.state.ready = true;
    index.rows = [];
    index.calls.length = 0;
    fill({
      contacts: [
        e("contact", "Cached", "cached@x.test", { uid: "9" }),
        e("contact", "No uid", "nouid@x.test"),
      ],
    });
    useContactsStore().contacts = [
      newContact({
        uid: "s1",
        name: "Stored",
        email: "first@x.test",
        emails: ["first@x.test", "stored@x.test"],
        hasCertificate: true,
      }),
    ];
  });

  it("asks the index first and takes a row listing the address", () => {
    index.rows = [
      {
        uid: 4,
        mailbox: "Other",
        fullName: "",
        firstName: "Al",
        lastName: "Bee",
        emails: "al@x.test, a.b@x.test",
        hasCertificate: true,
      },
    ];
    expect(findExistingContactForEmail("Al <A.B@x.test>")).toEqual({
      uid: "4",
      mailbox: "Other",
      displayName: "Al Bee",
      hasCertificate: true,
      source: "sqlite",
    });
    expect(index.calls).toEqual([["a.b@x.test", { limit: 25 }]]);
  });

  it.each([
    [
      "stored@x.test",
      {
        uid: "s1",
        mailbox: "Contacts",
        displayName: "Stored",
        hasCertificate: true,
        source: "store",
      },
    ],
    [
      "CACHED@x.test",
      {
        uid: "9",
        mailbox: "Contacts",
        displayName: "Cached",
        hasCertificate: false,
        source: "autocomplete",
      },
    ],
    ["nouid@x.test", null],
    ["abc@x.test", null],
  ])("%s without an index row", (address, expected) => {
    // A row that only mentions the address elsewhere does not count.
    index.rows = [
      {
        uid: 5,
        mailbox: "",
        fullName: "Other",
        firstName: "",
        lastName: "",
        emails: "xabc@x.test",
        hasCertificate: false,
      },
    ];
    expect(findExistingContactForEmail(address)).toEqual(expected);
  });

  it("skips the index while it is not ready", () => {
    index.state.ready = false;
    expect(findExistingContactForEmail("stored@x.test")?.source).toBe("store");
    expect(index.calls).toEqual([]);
  });
});

describe("splitting address lists", () => {
  it.each([
    [
      '"Berg, Anna" <anna@x.test>, bob@y.test',
      [
        ["Berg, Anna", "anna@x.test"],
        ["", "bob@y.test"],
      ],
    ],
    [
      "Pat O'Neil <pat@x.test>, Ann <ann@x.test>",
      [
        ["Pat O'Neil", "pat@x.test"],
        ["Ann", "ann@x.test"],
      ],
    ],
    ["ann@x.test <ann@x.test>", [["", "ann@x.test"]]],
    ["a@b <a@x.test>, A@X.test, plain words, <@x.test>, <y@>", [["", "a@x.test"]]],
    ["<<deep@x.test>>", [["", "deep@x.test"]]],
    ["", []],
  ])("%s", (text, expected) => {
    expect(parseAddresses(text).map((a) => [a.name, a.email])).toEqual(expected);
  });
});

describe("collecting group members", () => {
  const el = (
    tag: string,
    attrs: Record<string, string> = {},
    kids?: ZENROElement[] | string,
  ): ZENROElement => ({
    _tagName: tag,
    ...attrs,
    ...(typeof kids === "string" ? { _text: kids } : kids ? { _children: kids } : {}),
  });
  const value = (text: string) => el("VALUE", {}, text);

  it.each([
    [
      "a VALUE child",
      [el("vCardGroup", {}, [el("MEMBER", {}, [value("a@x.test")])])],
      ["a@x.test"],
    ],
    ["its own text", [el("vCardGroup", {}, [el("MEMBER", {}, "b@x.test")])], ["b@x.test"]],
    [
      "a CN attribute",
      [el("vCardGroup", {}, [el("MEMBER", { CN: "Cy" }, [value("c@x.test")])])],
      ["Cy <c@x.test>"],
    ],
    [
      "nesting",
      [
        el("folderMessage", {}, [
          el("MIME", {}, [
            el("EMPart", {}, [el("vCard", {}, [el("X", {}, [el("MEMBER", {}, "d@x.test")])])]),
          ]),
        ]),
      ],
      ["d@x.test"],
    ],
    [
      "duplicates",
      [el("vCardGroup", {}, [el("MEMBER", {}, "e@x.test"), el("MEMBER", {}, [value("e@x.test")])])],
      ["e@x.test"],
    ],
    [
      "values without @",
      [el("vCardGroup", {}, [el("MEMBER", { CN: "Nobody" }, "urn:uuid:1"), el("MEMBER")])],
      [],
    ],
  ])("takes %s", (_, data, members) => {
    expect(collectMembers(data)).toEqual(members);
  });
});
