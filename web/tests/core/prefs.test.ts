import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as prefs from "../../src/core/prefs";
import { useEngine } from "../helpers/engineFiles";

useEngine();

/** Starts from a snapshot of these preferences, as an offline start does. */
function fromSnapshot(map: Record<string, unknown>): void {
  prefs.clearPrefsCache();
  localStorage.setItem("norva-offline-prefs-last", JSON.stringify(map));
  prefs.getPrefs();
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  prefs.clearPrefsCache();
  for (const level of ["log", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("preference cache", () => {
  it("answers the defaults without caching them before any read", () => {
    const first = prefs.getPrefs();
    expect(Object.keys(first)).toHaveLength(35);
    expect(first).toMatchObject({
      SentBox: "Sent Items",
      AutoSavePeriod: "60",
      NorvaSignatures: "[]",
    });
    first.SentBox = "changed";
    expect(prefs.getPrefs().SentBox).toBe("Sent Items");
    expect(prefs.arePrefsLoaded()).toBe(false);
    expect(console.log).toHaveBeenCalledWith("[getPrefs] Prefs not loaded yet, using defaults");
    expect(prefs.getMailboxSort("INBOX")).toEqual({ field: "INTERNALDATE", order: "desc" });
  });

  it.each<[string, { session?: string; last?: string }, string, string]>([
    ["the tab's user", { session: "ann" }, "norva-offline-prefs-ann", "Ann's"],
    ["the last user", { last: "ann" }, "norva-offline-prefs-ann", "Ann's"],
    [
      "the last snapshot when the user has none",
      { session: "bob" },
      "norva-offline-prefs-last",
      "last",
    ],
  ])("hydrates from %s", (_case, who, key, sent) => {
    if (who.session) sessionStorage.setItem("norva-wopi-u", who.session);
    if (who.last) localStorage.setItem("norva-offline-last-user", who.last);
    localStorage.setItem(key, JSON.stringify({ SentBox: sent }));
    expect(prefs.getPrefs()).toMatchObject({ SentBox: sent, TrashBox: "Trash" });
    expect(prefs.arePrefsLoaded()).toBe(true);
  });

  it("answers the defaults for a snapshot that does not parse", () => {
    localStorage.setItem("norva-offline-prefs-last", "{broken");
    expect(prefs.getPrefs().SentBox).toBe("Sent Items");
    expect(prefs.arePrefsLoaded()).toBe(false);
    expect(console.warn).toHaveBeenCalled();
  });

  it("changes a cached value and its snapshots, never without a cache", () => {
    prefs.updateCachedPref("SentBox", "Nowhere");
    expect(localStorage.length).toBe(0);
    sessionStorage.setItem("norva-wopi-u", "ann");
    fromSnapshot({});
    prefs.updateCachedPref("SentBox", "Sent");
    expect(prefs.getStringPref("SentBox")).toBe("Sent");
    for (const key of ["norva-offline-prefs-ann", "norva-offline-prefs-last"])
      expect(JSON.parse(localStorage.getItem(key)!)).toMatchObject({ SentBox: "Sent" });
    prefs.updateCachedPref("DirectoryBooks", { _tagName: "DirectoryBooks" });
    expect(prefs.getStringPref("DirectoryBooks", "none")).toBe("none");
  });
});

describe("derived answers", () => {
  it.each([
    ["2m", 120],
    ["45s", 45],
    ["90", 90],
    ["soon", 60],
    ["0", 60],
    ["0m", 0],
    ["0s", 0],
    ["-5m", 0],
    ["m", 60],
  ])("auto-saves %s as %i seconds", (value, seconds) => {
    fromSnapshot({ AutoSavePeriod: value });
    expect(prefs.getAutoSavePeriod()).toBe(seconds);
  });

  it("tells special and non-mail mailboxes", () => {
    fromSnapshot({ JunkBox: "Spam" });
    expect(prefs.getNonMailMailboxPaths()).toEqual(["Contacts", "Calendar", "Tasks", "Notes"]);
    expect(prefs.isNonMailMailbox("Calendar/Work")).toBe(true);
    expect(prefs.isNonMailMailbox("Calendars")).toBe(false);
    expect(["INBOX", "Spam", "Junk", "Outbox", "Archive"].map(prefs.getMailboxType)).toEqual([
      "inbox",
      "junk",
      "folder",
      "outbox",
      "archive",
    ]);
  });

  it("reads the flags with their defaults", () => {
    fromSnapshot({ AutoNotifyWhenRead: "YES", UseHTMLCompose: "NO", SignatureOnTop: "no" });
    expect(prefs.autoRequestReadReceipt()).toBe(true);
    expect(prefs.autoRequestDeliveryReceipt()).toBe(false);
    expect(prefs.useHTMLCompose()).toBe(false);
    expect(prefs.signatureOnTop()).toBe(true);
  });

  it("builds the signatures from the server's and the user's own", () => {
    fromSnapshot({
      Signature: "Ann\nExample",
      NorvaSignatures: JSON.stringify([{ name: "Work", text: "<b>Work</b>" }]),
      NorvaDefaultSignature: "own:Work",
      NorvaSignatureByIdentity: JSON.stringify({ "ann@home.test": "server" }),
    });
    expect(prefs.getSignatures()).toEqual([
      { name: "Default", text: "Ann<br>Example" },
      { name: "Work", text: "<b>Work</b>" },
    ]);
    expect(prefs.resolveSignatureSelector("")).toBe("");
    expect(prefs.resolveSignatureSelector("own:Missing")).toBe("");
    expect(prefs.resolveSignatureSelector("other")).toBe("");
    expect(prefs.resolveDefaultSignatureText()).toBe("<b>Work</b>");
    expect(prefs.resolveSignatureForIdentity("Ann@Home.test")).toBe("Ann<br>Example");
    expect(prefs.resolveSignatureForIdentity("ann@work.test")).toBe("<b>Work</b>");
  });

  it("keeps an HTML signature and survives broken JSON lists", () => {
    fromSnapshot({
      HTMLSignature: "<P>Ann\nExample</P>",
      Signature: "plain",
      NorvaSignatures: "{not json",
      NorvaSignatureByIdentity: "[1]",
    });
    expect(prefs.getSignatures()).toEqual([{ name: "Default", text: "<P>Ann\nExample</P>" }]);
    expect(prefs.getSignatureByIdentity()).toEqual({});
    expect(prefs.resolveSignatureSelector("own:x")).toBe("");
  });

  it("asks the engine for the directory books", () => {
    fromSnapshot({});
    expect(prefs.getDirectoryBooks()).toEqual([{ baseDN: "$domain$", name: "(My Domain)" }]);
    fromSnapshot({ EnableDomainBooks: "NO" });
    expect(prefs.getDirectoryBooks()).toEqual([]);
  });

  it("escapes attribute values in order", () => {
    expect(prefs.escapeXmlAttr(`&"'<>`)).toBe("&amp;&quot;&apos;&lt;&gt;");
  });
});

describe("local-only preferences", () => {
  it("merge over their defaults", () => {
    expect(prefs.getEmailListLayout()).toBe("comfortable");
    prefs.setLocalPrefs({ other: 1 });
    prefs.setEmailListLayout("compact");
    expect(prefs.getLocalPrefs()).toEqual({ emailListLayout: "compact", other: 1 });
    localStorage.setItem("norva-local-prefs", "[]");
    expect(prefs.getLocalPrefs()).toEqual({ emailListLayout: "comfortable" });
  });
});
