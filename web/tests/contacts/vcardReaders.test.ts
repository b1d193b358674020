import { describe, expect, it } from "vitest";
import type { ZENROElement } from "../../src/core/xml";
import { newContact } from "../../src/contacts/types";
import {
  parseContactItem,
  parseVCardGroup,
  parseVCardObject,
  parseVCardText,
  searchForVCard,
} from "../../src/contacts/vcardReaders";

/** Builds an element: children as [tag, text or children, attributes]. */
type Spec = [tag: string, content?: string | Spec[], attrs?: Record<string, string>];
function el([tag, content, attrs = {}]: Spec): ZENROElement {
  const out: ZENROElement = { _tagName: tag, ...attrs };
  if (typeof content === "string") out._text = content;
  else if (content) out._children = content.map(el);
  return out;
}
const item = (uid: string | null, children: Spec[]) =>
  el(["folderReport", children, uid === null ? {} : { UID: uid }]);
const blank = () => newContact({ uid: "1" });

describe("parseContactItem", () => {
  it.each([
    [
      "no Subject",
      item("1", [["E-To", "a@x.test"]]),
      { name: "No Name", firstName: "", lastName: "", email: "a@x.test" },
    ],
    [
      "a group",
      item("2", [
        ["Subject", "Team"],
        ["E-To", "GROUP"],
      ]),
      { isGroup: true, name: "Team", email: "", members: [] },
    ],
    [
      "organization's trailing comma",
      item("3", [
        ["Subject", "Al"],
        ["Organization", "Acme, "],
      ]),
      { organization: "Acme", lastName: "Al", firstName: "" },
    ],
    [
      "flagged",
      item("4", [
        ["Subject", "Bo Bee"],
        ["FLAGS", "(Seen, Flagged)"],
      ]),
      { favorite: true },
    ],
    [
      "first word as first name",
      item("5", [
        ["Subject", "Ana  de la Cruz"],
        ["X-Telnum", "+1"],
      ]),
      { firstName: "Ana", lastName: "de la Cruz", phone: "+1", phones: ["+1"] },
    ],
  ])("%s", (_, element, expected) => {
    expect(parseContactItem(element)).toMatchObject(expected);
  });

  it("gives nothing without a UID", () => {
    expect(parseContactItem(item(null, [["Subject", "x"]]))).toBeNull();
  });
});

describe("parseVCardObject", () => {
  const card = el([
    "vCard",
    [
      ["FN", [["VALUE", "Dr. Ann B. Example"]]],
      [
        "N",
        [
          ["GIVEN", "Ann"],
          ["FAMILY", "Example"],
          ["MIDDLE", "B."],
          ["PREFIX", "Dr."],
        ],
      ],
      [
        "EMAIL",
        [
          ["WORK", ""],
          ["USERID", "ann@x.test"],
          ["VALUE", "ann@x.test"],
        ],
      ],
      ["email", [["USERID", "ann2@x.test"]]],
      ["EMAIL", [["VALUE", "ann@x.test"]]],
      ["TEL", [["NUMBER", "+1 555"]]],
      [
        "ORG",
        [
          ["ORGNAME", "Acme"],
          ["ORGUNIT", "Labs"],
        ],
      ],
      ["BDAY", "19840229"],
      ["URL", [["VALUE", "https://a.test"]]],
      ["URL", [["VALUE", "https://a.test"]]],
      [
        "ADR",
        [
          ["STREET", "1 Road"],
          ["LOCALITY", "Town"],
          ["CTRY", "NZ"],
        ],
        { TYPE: "home" },
      ],
      ["ADR", [["POBOX", ""]]],
      ["IMPP", [["VALUE", "xmpp:ann@x.test"]], { type: "xmpp" }],
      ["X-FILE-AS", [["VALUE", "Example, Ann"]]],
      ["UID", [["VALUE", "card-1"]]],
      ["KEY", [["X509", ""]]],
    ],
  ]);

  it("reads every property once, the first of each list standing alone", () => {
    const contact = blank();
    parseVCardObject(card, contact);
    expect(contact).toMatchObject({
      name: "Dr. Ann B. Example",
      firstName: "Ann",
      lastName: "Example",
      middleName: "B.",
      namePrefix: "Dr.",
      emails: ["ann@x.test", "ann2@x.test"],
      email: "ann@x.test",
      phone: "+1 555",
      organization: "Acme",
      department: "Labs",
      birthday: "1984-02-29",
      websites: ["https://a.test"],
      website: "https://a.test",
      addresses: [
        {
          type: "home",
          street: "1 Road",
          city: "Town",
          country: "NZ",
          formatted: "1 Road, Town, NZ",
        },
      ],
      addressFormatted: "1 Road, Town, NZ",
      imppAddresses: [{ type: "xmpp", value: "xmpp:ann@x.test" }],
      fileAs: "Example, Ann",
      vcardUid: "card-1",
      hasCertificate: true,
    });
  });

  it.each([
    ["", "Ann Example"],
    ["No Name", "Ann Example"],
    ["Kept", "Kept"],
  ])("takes the name from N only without FN and a name (name %j)", (name, expected) => {
    const contact = newContact({ uid: "1", name });
    parseVCardObject(
      el([
        "vCard",
        [
          [
            "N",
            [
              ["GIVEN", "Ann"],
              ["FAMILY", "Example"],
            ],
          ],
        ],
      ]),
      contact,
    );
    expect(contact.name).toBe(expected);
  });
});

describe("parseVCardGroup", () => {
  it("reads the members that have an address", () => {
    const contact = newContact({ uid: "1", name: "Group" });
    parseVCardGroup(
      el([
        "vCardGroup",
        [
          ["FN", [["VALUE", "Team"]]],
          ["UID", [["VALUE", "g-1"]]],
          ["MEMBER", [["VALUE", "a@x.test"]], { CN: "Al" }],
          ["MEMBER", "b@x.test"],
          ["MEMBER", "", { CN: "Nobody" }],
        ],
      ]),
      contact,
    );
    expect(contact).toMatchObject({
      isGroup: true,
      name: "Team",
      vcardUid: "g-1",
      members: [
        { name: "Al", email: "a@x.test" },
        { name: "", email: "b@x.test" },
      ],
    });
  });
});

describe("parseVCardText", () => {
  it("reads the properties, folded lines joined", () => {
    const contact = newContact({ uid: "1", name: "No Name" });
    parseVCardText(
      [
        "BEGIN:VCARD",
        "FN:Ann Example",
        "N:Example;Ann;B.;Dr.;PhD",
        "EMAIL;TYPE=work:ann@x.test",
        "EMAIL:ann@x.test",
        "TEL:+1 555",
        "ORG:Acme;Labs",
        "NOTE:a long note that the",
        "  writer folded",
        "ADR;TYPE=home:;Apt 2;1 Road;Town;;0600;NZ",
        "BDAY:19840229",
        "UID:u-1",
        "KEY;ENCODING=b:MIIB",
        "END:VCARD",
      ].join("\r\n"),
      contact,
    );
    expect(contact).toMatchObject({
      name: "Ann Example",
      lastName: "Example",
      firstName: "Ann",
      middleName: "B.",
      namePrefix: "Dr.",
      nameSuffix: "PhD",
      emails: ["ann@x.test"],
      phone: "+1 555",
      organization: "Acme",
      department: "Labs",
      notes: "a long note that the writer folded",
      addresses: [
        {
          suite: "Apt 2",
          street: "1 Road",
          city: "Town",
          postalCode: "0600",
          formatted: "1 Road, Town, 0600, NZ",
        },
      ],
      birthday: "1984-02-29",
      vcardUid: "u-1",
      hasCertificate: true,
    });
  });
});

describe("searchForVCard", () => {
  it("finds a card anywhere in a reply and keeps the element", () => {
    const vcard = el(["vCard", [["FN", [["VALUE", "Deep"]]]]]);
    const contact = blank();
    expect(
      searchForVCard(
        [el(["folderMessage", [["EMail", [["MIME", ""]]]]]), { _tagName: "x", inner: vcard }],
        contact,
      ),
    ).toBe(true);
    expect(contact.name).toBe("Deep");
    expect(contact.rawVCard).toEqual(vcard);
  });

  it("reads vCard text in an element's text and a group element", () => {
    const text = blank();
    searchForVCard(el(["MIME", "BEGIN:VCARD\nFN:Tex\nEND:VCARD"]), text);
    expect(text.name).toBe("Tex");
    const group = blank();
    searchForVCard(el(["r", [["VCARDGROUP", [["MEMBER", "m@x.test"]]]]]), group);
    expect(group.members).toEqual([{ name: "", email: "m@x.test" }]);
    expect(searchForVCard(el(["r", [["other", "x"]]]), blank())).toBe(false);
  });
});
