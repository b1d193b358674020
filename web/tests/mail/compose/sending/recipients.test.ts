import { describe, expect, it } from "vitest";
import { imapRecipients, parseRecipients } from "../../../../src/mail/compose/sending/recipients";
import { useEngine } from "../../../helpers/engineFiles";

useEngine();

describe("recipients of the EMail element", () => {
  it.each([
    ["a bare address", "bob@x.test", [{ address: "bob@x.test" }]],
    ["a name and an address", "Bob Roe <bob@x.test>", [{ address: "bob@x.test", name: "Bob Roe" }]],
    [
      "a quoted name with a comma, then another entry",
      '"Roe, Bob" <bob@x.test>, carol@x.test',
      [{ address: "bob@x.test", name: "Roe, Bob" }, { address: "carol@x.test" }],
    ],
    [
      "an apostrophe in a name",
      "Pat O'Brien <pat@x.test>, Dan <dan@x.test>",
      [
        { address: "pat@x.test", name: "Pat O'Brien" },
        { address: "dan@x.test", name: "Dan" },
      ],
    ],
    ["a '<' without '>'", "Bob <bob@x.test", [{ address: "bob@x.test" }]],
    ["angle brackets without a name", "<bob@x.test>", [{ address: "bob@x.test" }]],
    ["a text without an address", "just text", [{ address: "just text" }]],
    ["empty entries dropped", " , bob@x.test, ", [{ address: "bob@x.test" }]],
    ["an empty text", "  ", []],
  ])("%s", (_case, text, expected) => {
    expect(parseRecipients(text)).toEqual(expected);
  });

  it("takes list entries as they are, without splitting them", () => {
    expect(parseRecipients(["Roe, Bob <bob@x.test>", "  ", " carol@x.test "])).toEqual([
      { address: "bob@x.test", name: "Roe, Bob" },
      { address: "carol@x.test" },
    ]);
  });
});

describe("recipients of an IMAP send", () => {
  it("keeps names before valid addresses, drops unusable names and entries", () => {
    expect(
      imapRecipients(
        '"Roe, Bob" <bob@x.test>, carol@x.test, x@y.test <dan@x.test>, not an address, Eve <eve>',
      ),
    ).toEqual([
      { name: "Roe, Bob", email: "bob@x.test" },
      { name: "", email: "carol@x.test" },
      { name: "", email: "dan@x.test" },
    ]);
  });
});
