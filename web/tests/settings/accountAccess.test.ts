import { describe, expect, it } from "vitest";
import {
  accountAclElements,
  buildAccountRows,
  emptyRow,
  saveAccountACL,
  type AccountRow,
} from "../../src/settings/accessRights/accountAccess";
import { groupByOwner, leaveShare } from "../../src/settings/accessRights/sharedItems";
import { useEngine } from "../helpers/engineFiles";
import { sentItems, sentOps } from "../helpers/mailSession";
import { useZenroServer } from "../helpers/zenroServer";
import { lastBody, settingsUser, signInSettings } from "./settingsSession";

const { server } = useZenroServer();
useEngine();

const serverAcl = [
  { pattern: "bob", rights: "xj" },
  { pattern: "cara", rights: "c" },
];
const saved = (user: string, letters: string, sendAs = false): AccountRow => ({
  user,
  user_original: user,
  x: letters.includes("x"),
  j: letters.includes("j"),
  c: letters.includes("c"),
  sendAs,
  isNew: false,
});

describe("account access rows", () => {
  it("makes a row per entry, one per send-as user without an entry, else one empty row", () => {
    expect(buildAccountRows(serverAcl, ["cara", "dan"])).toEqual([
      saved("bob", "xj"),
      saved("cara", "c", true),
      { ...emptyRow(), user: "dan", sendAs: true, isNew: false },
    ]);
    expect(buildAccountRows([], [])).toEqual([emptyRow()]);
  });

  it.each([
    [
      "the rows as on the server",
      [saved("bob", "xj"), saved("cara", "c")],
      ['<aclElem pattern="bob">xj</aclElem>', '<aclElem pattern="cara">c</aclElem>'],
    ],
    [
      "a saved row renamed",
      [{ ...saved("bob", "jx"), user: "bobby" }, saved("cara", "c")],
      [
        '<aclElem pattern="bob" mode="clear"/>',
        '<aclElem pattern="bobby">xj</aclElem>',
        '<aclElem pattern="cara">c</aclElem>',
      ],
    ],
    [
      "every box of a saved row cleared, one removed, one added",
      [saved("bob", ""), { ...emptyRow(), user: ' e"ve ', c: true }, emptyRow()],
      [
        '<aclElem pattern="cara" mode="clear"/>',
        '<aclElem pattern="bob" mode="clear"/>',
        '<aclElem pattern="e&quot;ve">c</aclElem>',
      ],
    ],
  ])("writes the list for %s", (_, rows, elements) => {
    expect(accountAclElements(rows, serverAcl)).toEqual(elements);
  });
});

describe("saving the account access table", () => {
  it("sends one access-list update, then the send-as users", async () => {
    await signInSettings(server());
    settingsUser(server()).accountACL = { bob: "xj", cara: "c" };
    await saveAccountACL(
      [{ ...saved("bob", "xj", true), user: "bobby" }, saved("cara", ""), emptyRow()],
      serverAcl,
    );
    expect(sentItems(server(), "accountACLUpdate")).toHaveLength(1);
    expect(lastBody(server(), "accountACLUpdate")).toBe(
      '<aclElem pattern="bob" mode="clear"/><aclElem pattern="bobby">xj</aclElem>' +
        '<aclElem pattern="cara" mode="clear"/>',
    );
    expect(settingsUser(server()).accountACL).toEqual({ bobby: "xj" });
    expect(settingsUser(server()).sendAsAllowed).toEqual(["bobby"]);
  });

  it("sends no access-list update when there is nothing to write", async () => {
    await signInSettings(server());
    await saveAccountACL([{ ...emptyRow(), user: "dan", sendAs: true }], []);
    expect(sentOps(server())).toEqual(["taskStart"]);
    expect(settingsUser(server()).sendAsAllowed).toEqual(["dan"]);
  });
});

describe("shares of others", () => {
  it("groups by owner and leaves a file share through the file storage", async () => {
    await signInSettings(server());
    const groups = groupByOwner({
      mailSubscriptions: [{ owner: "bob", mailbox: "~bob/Projects", folder: "Projects" }],
      fileSubscriptions: [
        { owner: "bob", path: "~bob/docs/plan.odt" },
        { owner: "", path: "~/x" },
      ],
    });
    expect(groups).toEqual([
      {
        owner: "bob",
        items: [
          { kind: "mailbox", path: "~bob/Projects", label: "Projects" },
          { kind: "file", path: "~bob/docs/plan.odt", label: "docs/plan.odt" },
        ],
      },
      { owner: "", items: [{ kind: "file", path: "~/x", label: "x" }] },
    ]);
    await leaveShare(groups[0].items[1]);
    expect(sentOps(server())).toEqual(["fileSubUpdate"]);
    expect(sentItems(server(), "fileSubUpdate")[0].attrs).toMatchObject({
      fileName: "~bob/docs/plan.odt",
      subscription: "no",
    });
    await leaveShare(groups[0].items[0]);
    expect(sentOps(server())).toEqual(["fileSubUpdate", "mailboxSubUpdate"]);
  });
});
