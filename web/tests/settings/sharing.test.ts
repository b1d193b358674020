import { describe, expect, it, vi } from "vitest";
import { loadAllTranslations } from "../../src/app/i18n";
import { getZENROClient } from "../../src/core/client";
import { runCleanups } from "../../src/core/cleanup";
import { getPrefs } from "../../src/core/prefs";
import { mailboxSubListCached } from "../../src/core/mailboxAdmin";
import {
  callAccessRightsHelper,
  checkSentBoxAccess,
  getAllSendAsIdentities,
  getMyShares,
  getSendAsConfig,
  getSendAsDisabled,
  getSendAsUseOwnSent,
  getSharedWithMe,
  getSubscriptions,
  helperUnavailable,
  reconcileSendAsSentBoxes,
  removeACL,
  revokeAccess,
  setSendAsEnabled,
  setSendAsUseOwnSent,
  shareFolder,
  subscribe,
  unsubscribe,
  updateSendAs,
} from "../../src/settings/sharing";
import { useEngine } from "../helpers/engineFiles";
import { sentItems } from "../helpers/mailSession";
import { useZenroServer, waitFor } from "../helpers/zenroServer";
import { lastBody, settingsUser, signInSettings } from "./settingsSession";

const { server } = useZenroServer();
useEngine();
loadAllTranslations();

const helperParams = () =>
  sentItems(server(), "taskStart").map(
    (i) => JSON.parse(i.children.find((c) => c.tag === "param")!.text) as Record<string, unknown>,
  );

/** Gives ann rights on one of bob's folders and bob's own list entries. */
function bobShares(folder: string, rights: string) {
  const bobFolder =
    server().mail.account("bob").folders.get(folder) ??
    server().mail.createFolder("bob", { path: folder });
  server().acl.setMailboxRights(bobFolder, "ann", rights);
}

describe("the accessrights helper", () => {
  it("sends the session, the command and the parameters, escaped; answers the data", async () => {
    const client = await signInSettings(server());
    await expect(callAccessRightsHelper("getSendAsConfig", { note: "<&>" })).resolves.toEqual({
      allowed: [],
    });
    // A parameter never replaces the session or the command.
    await callAccessRightsHelper("getSendAsConfig", { sessionid: "other", command: "setX2Auth" });
    expect(helperParams()).toEqual([
      { sessionid: client.getSessionId(), command: "getSendAsConfig", note: "<&>" },
      { sessionid: client.getSessionId(), command: "getSendAsConfig" },
    ]);
    expect(
      server()
        .syncBodies()
        .filter((b) => b.includes("&lt;&amp;&gt;")),
    ).toHaveLength(1);
  });

  it.each(["text", "attribute", "dataText"] as const)(
    "reads an answer whose JSON is in the %s form",
    async (shape) => {
      await signInSettings(server());
      settingsUser(server()).sendAsAllowed = ["bob"];
      server().switches.accessRightsShape = shape;
      await expect(getSendAsConfig()).resolves.toEqual({ allowed: ["bob"] });
    },
  );

  it("ignores an answer for another command", async () => {
    await signInSettings(server());
    settingsUser(server()).sendAsAllowed = ["bob", "cara"];
    server().switches.accessRightsOtherFirst = true;
    await expect(callAccessRightsHelper("getSendAsConfig")).resolves.toEqual({
      allowed: ["bob", "cara"],
    });
  });

  it("fails after 30 s without an answer, and a failed start ends the subscription", async () => {
    const client = await signInSettings(server());
    const stops: Array<ReturnType<typeof vi.fn>> = [];
    const onAsync = client.onAsync.bind(client);
    vi.spyOn(client, "onAsync").mockImplementation((tag, handler) => {
      const stop = vi.fn(onAsync(tag, handler));
      if (tag === "taskEvent") stops.push(stop);
      return stop;
    });
    server().switches.accessRightsSilent = ["getMyShares"];
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const silent = callAccessRightsHelper("getMyShares");
    const outcome = silent.catch((err: Error) => err.message);
    await waitFor(() => sentItems(server(), "taskStart").length === 1, "the start");
    vi.advanceTimersByTime(29_000);
    vi.advanceTimersByTime(1_500);
    await expect(outcome).resolves.toBe("getMyShares timeout (30s)");

    server().switches.accessRightsFailStart = ["revokeAccess"];
    await expect(callAccessRightsHelper("revokeAccess")).rejects.toThrow(
      "accessrights cannot run revokeAccess",
    );
    expect(stops.map((s) => s.mock.calls.length)).toEqual([1, 1]);
  });

  it("marks the helper unavailable when a listing fails, answers empty, until logout", async () => {
    await signInSettings(server());
    server().switches.taskPrograms = [];
    expect(helperUnavailable.value).toBe(false);
    await expect(getMyShares()).resolves.toEqual({
      mailboxShares: [],
      fileShares: [],
      accountACL: [],
    });
    expect(helperUnavailable.value).toBe(true);
    await expect(getSharedWithMe()).resolves.toEqual({
      mailSubscriptions: [],
      fileSubscriptions: [],
    });
    await expect(getSendAsConfig()).resolves.toEqual({ allowed: [] });
    await runCleanups();
    expect(helperUnavailable.value).toBe(false);
  });

  it("reports what the user shares, with presets, and what is shared with the user", async () => {
    await signInSettings(server());
    await shareFolder("Work", "bob", "lrs");
    await shareFolder("Work", "cara", "lrsw");
    Object.assign(settingsUser(server()), {
      accountACL: { dan: "xj" },
      fileShares: [{ path: "/docs", sharedWith: [{ identity: "bob", rights: "lrswid" }] }],
      fileSubscriptions: ["~dan@example.test/Plans/q3.ods"],
    });
    expect(await getMyShares()).toEqual({
      mailboxShares: [
        {
          mailbox: "Work",
          sharedWith: [
            { identity: "bob", rights: "lrs", preset: "readOnly" },
            { identity: "cara", rights: "lrsw", preset: "custom" },
          ],
        },
      ],
      fileShares: [
        { path: "/docs", sharedWith: [{ identity: "bob", rights: "lrswid", preset: "readWrite" }] },
      ],
      accountACL: [{ identity: "dan", rights: "xj", preset: "custom" }],
    });
    expect(await getSharedWithMe()).toEqual({
      mailSubscriptions: [
        { mailbox: "~bob/Projects", owner: "bob", folder: "Projects" },
        { mailbox: "~bob/Calendar", owner: "bob", folder: "Calendar" },
      ],
      fileSubscriptions: [{ path: "~dan@example.test/Plans/q3.ods", owner: "dan@example.test" }],
    });
    expect(helperUnavailable.value).toBe(false);
  });

  it("updates the send-as list, revokes, and checks Sent-box access", async () => {
    await signInSettings(server());
    await updateSendAs(["bob", "cara"]);
    expect(settingsUser(server()).sendAsAllowed).toEqual(["bob", "cara"]);
    expect(helperParams().at(-1)).toMatchObject({ allowed: "bob,cara" });

    await shareFolder("Work", "bob", "lrs");
    await revokeAccess("mailbox", "Work", "bob");
    expect((await getMyShares()).mailboxShares).toEqual([]);
    await expect(revokeAccess("file", "/nothing", "bob")).rejects.toThrow("no such share");

    bobShares("Sent Items", "lrsi");
    expect(await checkSentBoxAccess("bob", "Sent Items")).toBe(true);
    expect(await checkSentBoxAccess("bob", "Private")).toBe(false);
    server().switches.taskPrograms = [];
    expect(await checkSentBoxAccess("bob", "Sent Items")).toBe(false);
  });
});

describe("mailbox access lists and share notifications", () => {
  it("sets and removes an entry, escaping the user", async () => {
    await signInSettings(server());
    await shareFolder("Work", 'bob"x', "lrs");
    expect(lastBody(server(), "mailboxACLUpdate")).toBe(
      '<aclElem pattern="bob&quot;x">lrs</aclElem>',
    );
    expect(sentItems(server(), "mailboxACLUpdate").at(-1)!.attrs.mailbox).toBe("Work");
    await removeACL("Work", 'bob"x');
    expect(lastBody(server(), "mailboxACLUpdate")).toBe('<aclElem pattern="bob&quot;x"></aclElem>');
    await expect(shareFolder("Nowhere", "bob", "lr")).rejects.toThrow("mailbox does not exist");
    expect(sentItems(server(), "messageSubmit")).toHaveLength(0);
  });

  it("tells the grantee with the exact message, values escaped", async () => {
    await signInSettings(server());
    server().mail.createFolder("ann", { path: "Work/R&D <1>" });
    await shareFolder("Work/R&D <1>", "bob", "lrs", true);
    expect(lastBody(server(), "messageSubmit")).toBe(
      "<EMail><X-Autogenerated>sharing notification</X-Autogenerated>" +
        "<From>ann</From><Subject>Access Control List: R&amp;D &lt;1&gt;</Subject><To>bob</To>" +
        '<MIME type="multipart" subtype="mixed">' +
        '<MIME type="text" subtype="html" charset="utf-8">ann has granted you access to ' +
        "Work/R&amp;amp;D &amp;lt;1&amp;gt; mailbox. To view the ~ann/Work/R&amp;amp;D " +
        "&amp;lt;1&amp;gt; click on the Subscribe button above</MIME>" +
        '<MIME type="application" subtype="norva+xml" charset="utf-8" disposition="inline">' +
        "<syncRequest><title>Subscribe: R&amp;D &lt;1&gt;</title>" +
        "<request>mailboxSubscribe</request><params>~ann/Work/R&amp;D &lt;1&gt;</params>" +
        "</syncRequest></MIME></MIME></EMail>",
    );
    // No notification for removed rights, none without an account name.
    await shareFolder("Work", "bob", "", true);
    vi.spyOn(getZENROClient(), "getUserName").mockReturnValue("");
    await shareFolder("Work", "cara", "lr", true);
    expect(sentItems(server(), "messageSubmit")).toHaveLength(1);
  });
});

describe("subscriptions", () => {
  it("lists other users' mailboxes with owner and folder", async () => {
    await signInSettings(server());
    server().mail.account("ann").subscriptions.push("Work", "~dan@example.test/Plans");
    expect(await getSubscriptions()).toEqual([
      { mailbox: "~bob/Projects", owner: "bob", folderName: "Projects" },
      { mailbox: "~bob/Calendar", owner: "bob", folderName: "Calendar" },
      { mailbox: "~dan@example.test/Plans", owner: "dan@example.test", folderName: "Plans" },
    ]);
    expect(sentItems(server(), "mailboxSubList").at(-1)!.attrs.filter).toBe("~*/%");
  });

  it("subscribes and leaves with the mailbox escaped, then drops the cached lists", async () => {
    await signInSettings(server());
    await mailboxSubListCached();
    await subscribe('~bob/Q"1');
    expect(lastBody(server(), "mailboxSubUpdate")).toBe(
      '<mailboxSubscription mailbox="~bob/Q&quot;1" mode="add"/>',
    );
    expect(server().mail.account("ann").subscriptions).toContain('~bob/Q"1');
    await mailboxSubListCached();
    expect(sentItems(server(), "mailboxSubList")).toHaveLength(2);
    await unsubscribe('~bob/Q"1');
    expect(lastBody(server(), "mailboxSubUpdate")).toBe(
      '<mailboxSubscription mailbox="~bob/Q&quot;1" mode="remove"/>',
    );
    expect(server().mail.account("ann").subscriptions).not.toContain('~bob/Q"1');
  });
});

describe("send-as preferences", () => {
  const grantors = JSON.stringify([
    { email: "bob@example.test", realName: "Bob", sentBox: "Sent Items" },
    { email: "dan@example.test", realName: "Dan", sentBox: "Sent" },
    { email: "eve@example.test" },
  ]);

  it("reads the grantors and the two address lists", async () => {
    const first = await signInSettings(server(), {
      NorvaSendAsGrantors: grantors,
      NorvaSendAsDisabled: " dan@example.test, ,eve@example.test",
    });
    expect(getAllSendAsIdentities().map((g) => g.email)).toEqual([
      "bob@example.test",
      "dan@example.test",
      "eve@example.test",
    ]);
    expect(getSendAsDisabled()).toEqual(["dan@example.test", "eve@example.test"]);
    expect(getSendAsUseOwnSent()).toEqual([]);
    // The first session ends before the next: its long poll would outlive the file.
    first.intentionalLogout = true;
    await first.logout();
    await signInSettings(server(), { NorvaSendAsGrantors: "[not json" });
    expect(getAllSendAsIdentities()).toEqual([]);
  });

  it("stores the enable switch at once", async () => {
    await signInSettings(server(), { NorvaSendAsDisabled: "dan@example.test" });
    await setSendAsEnabled("bob@example.test", false);
    expect(lastBody(server(), "prefsStore")).toBe(
      "<NorvaSendAsDisabled>dan@example.test,bob@example.test</NorvaSendAsDisabled>",
    );
    await setSendAsEnabled("DAN@example.test", true);
    expect(getPrefs().NorvaSendAsDisabled).toBe("bob@example.test");
  });

  it("moves grantors whose Sent box is out of reach to the own Sent box, and refuses back", async () => {
    await signInSettings(server(), { NorvaSendAsGrantors: grantors });
    // bob lets ann write his Sent box; dan is not a user ann can reach.
    bobShares("Sent Items", "lrsi");
    expect(await reconcileSendAsSentBoxes()).toEqual(["dan@example.test"]);
    expect(lastBody(server(), "prefsStore")).toBe(
      "<NorvaSendAsUseOwnSent>dan@example.test</NorvaSendAsUseOwnSent>",
    );
    const [bob, dan] = getAllSendAsIdentities();
    expect(await setSendAsUseOwnSent(dan, false)).toEqual({
      ok: false,
      error:
        "No write access to dan@example.test's Sent. The grantor must re-enable Send As in their settings.",
    });
    expect(getSendAsUseOwnSent()).toEqual(["dan@example.test"]);
    expect(await setSendAsUseOwnSent(bob, true)).toEqual({ ok: true });
    expect(await setSendAsUseOwnSent(bob, false)).toEqual({ ok: true });
    expect(getSendAsUseOwnSent()).toEqual(["dan@example.test"]);
    // Nothing to move: nothing stored.
    const stores = sentItems(server(), "prefsStore").length;
    expect(await reconcileSendAsSentBoxes()).toEqual([]);
    expect(sentItems(server(), "prefsStore")).toHaveLength(stores);
  });
});
