// The senders a composer offers and the one it starts with, and the
// quoted frame's height bounds.
import { beforeEach, describe, expect, it } from "vitest";
import type { ImapAccount } from "../../../../src/mail/imap";
import {
  composerIdentities,
  identityKey,
  initialIdentity,
  smimeImapDefaults,
} from "../../../../src/mail/compose/window/identities";
import { quotedFrameHeight } from "../../../../src/mail/compose/window/quotedHeight";
import { usePrefs } from "./prefsSnapshot";

const account = (id: string, host: string | null) =>
  ({ id, name: `N ${id}`, email: `${id}@imap.test`, imap_host: host }) as ImapAccount;

beforeEach(() => {
  localStorage.clear();
  usePrefs({
    RealName: "Ann Example",
    AccountName: "Ann@Example.test",
    NorvaSendAsGrantors: JSON.stringify([
      { email: "boss@x.test", realName: "Boss", sentBox: "Boss Sent" },
      { email: "off@x.test", realName: "Off", sentBox: "Sent" },
      { email: "own@x.test", sentBox: "Their Sent" },
    ]),
    NorvaSendAsDisabled: " OFF@x.test ,",
    NorvaSendAsUseOwnSent: "own@X.test",
  });
});

describe("identities", () => {
  it("lists own, the enabled grantors (own-Sent ones without their folder) and IMAP accounts with a host", () => {
    const list = composerIdentities([account("a1", "imap.test"), account("a2", null)]);
    expect(list.map((i) => [i.value, i.label, i.kind])).toEqual([
      ["", "Ann Example <Ann@Example.test>", "own"],
      ["boss@x.test", "Boss <boss@x.test>", "sendAs"],
      ["own@x.test", "own@x.test", "sendAs"],
      ["imap:a1", "N a1 <a1@imap.test>", "imap"],
    ]);
    expect(list.map((i) => i.sendAs?.sentBox)).toEqual([undefined, "Boss Sent", "", undefined]);
  });

  it("reads an unparsable grantor list as none", () => {
    usePrefs({ NorvaSendAsGrantors: "[not json" });
    expect(composerIdentities([]).map((i) => i.kind)).toEqual(["own"]);
  });

  it.each([
    ["the entry's choice", "boss@x.test", true, "boss@x.test"],
    ["the entry's own choice, even in IMAP mode", "", true, ""],
    ["the active IMAP account in IMAP mode", undefined, true, "imap:a1"],
    ["own outside IMAP mode", undefined, false, ""],
  ])("starts with %s", (_, entry, isImapMode, expected) => {
    expect(initialIdentity(entry, { isImapMode, activeAccountId: "a1" })).toBe(expected);
  });

  it.each([
    ["imap:a1", false, "imap:a1"],
    ["Boss@X.test", false, "boss@x.test"],
    ["", false, "ann@example.test"],
    ["", true, "imap:a1"],
  ])("keys the signature of %j (IMAP mode %s) as %s", (value, isImapMode, key) => {
    expect(identityKey(value, { isImapMode, activeAccountId: "a1" })).toBe(key);
  });

  it("signs from an IMAP account only with a certificate file, and never encrypts", () => {
    expect(smimeImapDefaults({ smime_p12_path: "/k.p12" } as ImapAccount)).toEqual({
      signMessage: true,
      encryptMessage: false,
    });
    expect(smimeImapDefaults({ smime_p12_path: null } as ImapAccount).signMessage).toBe(false);
  });
});

describe("quoted frame height", () => {
  it("stays between 40 and 300 pixels", () => {
    expect(quotedFrameHeight("")).toBe(40);
    expect(quotedFrameHeight("<p>one</p><p>two</p><p>three</p>")).toBeGreaterThan(40);
    expect(quotedFrameHeight("<p>x</p>".repeat(500))).toBe(300);
  });
});
