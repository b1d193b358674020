import { describe, expect, it, vi } from "vitest";
import { serializeVCardToXml } from "../../src/core/engine";
import {
  contactAppend,
  newVCard,
  updatedVCard,
  vcardType,
  type ContactAppendForm,
} from "../../src/mail/compose/completion";
import type { ZENROElement } from "../../src/core/xml";
import { useEngine } from "../helpers/engineFiles";
import { sentItems, sentOps } from "../helpers/mailSession";
import { useZenroServer } from "../helpers/zenroServer";
import { signInWithContacts } from "./completionSession";

const { server } = useZenroServer();
useEngine();

const FULL: ContactAppendForm = {
  displayName: 'Ann "A&B" <Example>',
  firstName: "Ann",
  lastName: "Example",
  emails: [
    { type: "work", value: "ann@example.test" },
    { type: "", value: "ann@home.test" },
    { type: "home", value: "" },
  ],
  phones: [
    { type: "cell", value: "+1 555 0101" },
    { type: "home", value: "+1 555 0102" },
  ],
  addresses: [
    {
      type: "home",
      pobox: "",
      suite: "4B",
      street: "1 Main St",
      city: "Town",
      state: "ST",
      zip: "12345",
      country: "Land",
    },
    { type: "work", street: "2 Side St" },
  ],
  organization: "Example & Co",
  title: "Editor",
  notes: "Line <one>",
  birthday: "1984-02-29",
  vcardUid: "uid-1",
  x509Base64: "MIIB",
};

const NEW_CARD =
  "<vCard>" +
  "<EMAIL><WORK/><USERID>ann@example.test</USERID><VALUE>ann@example.test</VALUE></EMAIL>" +
  "<EMAIL><WORK/><USERID>ann@home.test</USERID><VALUE>ann@home.test</VALUE></EMAIL>" +
  "<FN><VALUE>Ann &quot;A&amp;B&quot; &lt;Example&gt;</VALUE></FN>" +
  "<N><FAMILY>Example</FAMILY><GIVEN>Ann</GIVEN></N>" +
  "<TEL><MOBILE/><NUMBER>+1 555 0101</NUMBER><VALUE>+1 555 0101</VALUE></TEL>" +
  "<TEL><HOME/><NUMBER>+1 555 0102</NUMBER><VALUE>+1 555 0102</VALUE></TEL>" +
  "<UID><VALUE>uid-1</VALUE></UID>" +
  "<X-FILE-AS><VALUE>Ann &quot;A&amp;B&quot; &lt;Example&gt;</VALUE></X-FILE-AS>" +
  "<ORG><ORGNAME>Example &amp; Co</ORGNAME></ORG>" +
  "<TITLE><VALUE>Editor</VALUE></TITLE>" +
  "<NOTE><VALUE>Line &lt;one&gt;</VALUE></NOTE>" +
  "<BDAY>19840229</BDAY>" +
  "<ADR><HOME/><POBOX/><EXTADD>4B</EXTADD><STREET>1 Main St</STREET><LOCALITY>Town</LOCALITY><REGION>ST</REGION><PCODE>12345</PCODE><CTRY>Land</CTRY></ADR>" +
  "<LABEL><VALUE>12345</VALUE></LABEL>" +
  "<ADR><WORK/><POBOX/><EXTADD/><STREET>2 Side St</STREET><LOCALITY/><REGION/><PCODE/><CTRY/></ADR>" +
  "<KEY><X509/><BINVAL>MIIB</BINVAL></KEY>" +
  "</vCard>";

const STORED: ZENROElement = {
  _tagName: "vCard",
  _children: [
    { _tagName: "x-custom", kind: "a<b", _private: "drop", _text: "kept" },
    { _tagName: "fn", _children: [{ _tagName: "VALUE", _text: "Old" }] },
    {
      _tagName: "EMAIL",
      _children: [{ _tagName: "HOME" }, { _tagName: "VALUE", _text: "old@x.test" }],
    },
    { _tagName: "title", _children: [{ _tagName: "VALUE", _text: "Old title" }] },
    { _tagName: "URL", _children: [{ _tagName: "VALUE", _text: "https://x.test" }] },
    { _tagName: "KEY", _children: [{ _tagName: "X509" }, { _tagName: "BINVAL", _text: "CERT" }] },
    { _tagName: "PHOTO" },
  ],
};

describe("writing a vCard", () => {
  it("writes a new contact with every field in the server's order", () => {
    expect(serializeVCardToXml(newVCard(FULL))).toBe(NEW_CARD);
  });

  it("names the card by first and last name, else the first address, and makes a UID", () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000000);
    vi.spyOn(Math, "random").mockReturnValue(0.4242429);
    const card = serializeVCardToXml(
      newVCard({ lastName: "Solo", emails: [{ value: "s@x.test" }] }),
    );
    expect(card).toContain("<FN><VALUE>Solo</VALUE></FN><N><FAMILY>Solo</FAMILY></N>");
    expect(card).toContain("<UID><VALUE>1700000000000.424242</VALUE></UID>");
    expect(serializeVCardToXml(newVCard({ emails: [{ value: "s@x.test" }] }))).toContain(
      "<FN><VALUE>s@x.test</VALUE></FN><UID>",
    );
  });

  it("changes a stored card: the name first, the form's properties at the end, the rest kept", () => {
    const form: ContactAppendForm = {
      displayName: "New Name",
      firstName: "",
      lastName: "",
      emails: [{ type: "home", value: "new@x.test" }],
      phones: [],
      addresses: [],
      organization: "",
      title: "Boss",
      notes: "",
      birthday: "",
    };
    expect(serializeVCardToXml(updatedVCard(STORED, form))).toBe(
      "<vCard>" +
        "<FN><VALUE>New Name</VALUE></FN>" +
        '<x-custom kind="a&lt;b">kept</x-custom>' +
        "<URL><VALUE>https://x.test</VALUE></URL>" +
        "<KEY><X509/><BINVAL>CERT</BINVAL></KEY>" +
        "<PHOTO/>" +
        "<EMAIL><HOME/><USERID>new@x.test</USERID><VALUE>new@x.test</VALUE></EMAIL>" +
        "<TITLE><VALUE>Boss</VALUE></TITLE>" +
        "<X-FILE-AS><VALUE>New Name</VALUE></X-FILE-AS>" +
        "</vCard>",
    );
    // The stored element itself is not changed.
    expect(STORED._children).toHaveLength(7);
  });

  it.each([
    ["home", "HOME"],
    ["x-Other-2", "X-OTHER-2"],
    ["", "WORK"],
    [undefined, "WORK"],
    ["WORK/><EVIL", "WORK"],
    ['a b="c"', "WORK"],
    ["pref;home", "WORK"],
  ])("takes the type %j as %s", (type, name) => {
    expect(vcardType(type)).toBe(name);
    const form = { emails: [{ type, value: "t@x.test" }], addresses: [{ type, city: "C" }] };
    expect(serializeVCardToXml(newVCard(form))).toContain(`<EMAIL><${name}/>`);
    expect(serializeVCardToXml(updatedVCard(STORED, form))).toContain(`<ADR><${name}/>`);
  });
});

describe("saving a contact", () => {
  it("opens the contacts folder, sends the card and answers the server's UID", async () => {
    await signInWithContacts(server(), { cards: [] });
    const uid = await contactAppend(FULL);
    const [open] = sentItems(server(), "folderOpen");
    expect(open.attrs).toMatchObject({
      folder: "Contacts-MM-1",
      mailbox: "Contacts",
      mailboxClass: "IPF.Contact",
      sortField: "Subject",
    });
    const [sent] = sentItems(server(), "contactAppend");
    expect(sent.attrs).toMatchObject({
      folder: "Contacts-MM-1",
      targetMailbox: "Contacts",
      report: "uid",
    });
    expect(sent.attrs.replacesUID).toBeUndefined();
    expect(sent.attrs.checkOld).toBeUndefined();
    const book = server().mail.resolve("ann", "Contacts")!;
    expect(book.messages.map((m) => String(m.uid))).toEqual([uid]);
    expect(book.messages[0].raw).toContain(NEW_CARD);
  });

  it("tries folderReopen when folderOpen fails, and passes its error on", async () => {
    await signInWithContacts(server(), { cards: [] });
    server().switches.opErrorText = { folderOpen: "busy" };
    expect(await contactAppend({ displayName: "R", emails: [] }, { mailbox: "Contacts" })).toMatch(
      /^\d+$/,
    );
    expect(sentOps(server())).toEqual(["folderOpen", "folderReopen", "contactAppend"]);
    server().switches.opErrorText = { folderOpen: "busy", folderReopen: "no such folder" };
    await expect(contactAppend({ displayName: "R" })).rejects.toThrow("no such folder");
  });

  it("replaces a stored contact and falls back to the given UID without one in the reply", async () => {
    await signInWithContacts(server());
    const book = server().mail.resolve("ann", "Contacts")!;
    const old = String(book.messages[0].uid);
    const uid = await contactAppend(
      { rawVCard: STORED, displayName: "Changed" },
      { folderHandle: "h-1", uid: old },
    );
    // A given handle is used as it stands.
    expect(sentOps(server())).toEqual(["contactAppend"]);
    expect(sentItems(server(), "contactAppend")[0].attrs).toMatchObject({
      folder: "h-1",
      replacesUID: old,
      checkOld: "yes",
    });
    expect(book.messages.map((m) => String(m.uid))).toContain(uid);
    expect(book.messages.map((m) => String(m.uid))).not.toContain(old);
    expect(book.messages.find((m) => String(m.uid) === uid)!.raw).toContain(
      "<FN><VALUE>Changed</VALUE></FN>",
    );
    server().handlers.contactAppend = ({ id }) => `<response id="${id}"/>`;
    expect(await contactAppend({ displayName: "Changed" }, { uid: old })).toBe(old);
    const sent = sentItems(server(), "contactAppend").at(-1)!;
    expect(sent.attrs).toMatchObject({
      replacesUID: old,
      checkOld: "yes",
      folder: "Contacts-MM-1",
    });
    expect(await contactAppend({ displayName: "Changed", uid: "77" })).toBe("77");
    expect(sentItems(server(), "contactAppend").at(-1)!.attrs.replacesUID).toBe("77");
    expect(await contactAppend({ displayName: "New" })).toBe("");
  });

  it("answers a lower-case uid of the reply", async () => {
    await signInWithContacts(server(), { cards: [] });
    server().handlers.contactAppend = ({ id }) =>
      `<messageAdded id="${id}" uid="55"/><response id="${id}"/>`;
    expect(await contactAppend({ displayName: "Low" })).toBe("55");
  });
});
