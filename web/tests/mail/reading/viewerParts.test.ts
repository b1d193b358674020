// The reading pane's parts without the page: marking read after the delay,
// the body shown, the invitation table, the attachment checks and the
// actions' drafts and events.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAllTranslations } from "../../../src/app/i18n";
import { usePreferences } from "../../../src/app/preferences/usePreferences";
import {
  clearPrefsCache,
  DEFAULT_PREFS,
  getPrefs,
  updateCachedPref,
} from "../../../src/core/prefs";
import { config, DEFAULT_OFFLINE_CONFIG } from "../../../src/offline/config";
import { offlineMode } from "../../../src/offline/gate";
import { pendingAutoMarkTimers, recentUserUnreadKeys } from "../../../src/mail/events";
import type { MailEntry } from "../../../src/mail/store/types";
import { installFakeOutbox } from "../../helpers/fakeOutbox";
import { installFakeShell } from "../../helpers/fakeShell";

const server = vi.hoisted(() => ({
  read: vi.fn(async (_f: string, _u: string[]) => undefined),
  unread: vi.fn(async (_f: string, _u: string[]) => undefined),
  cached: vi.fn(async (_f: string, _u: string, _c: object) => undefined),
}));
vi.mock("../../../src/mail/api/mailApi", async (original) => ({
  ...(await original<object>()),
  markAsRead: server.read,
  markAsUnread: server.unread,
}));
vi.mock("../../../src/mail/cache/mailCache", async (original) => ({
  ...(await original<object>()),
  updateCachedEmail: server.cached,
}));

const { autoMarkRead, cancelAllAutoMarks, markOpenUnread, markReadDelay } =
  await import("../../../src/mail/reading/readState");
const { formatInvitationDate, invitationHtml, replaceCidReferences, shownBody } =
  await import("../../../src/mail/reading/messageBody");
const { contentMatchesType, mediaTypeOf, safeSaveName } =
  await import("../../../src/mail/reading/attachmentActions");
const { draftComposeOptions, eventFromMessage, isDraftMessage, isScheduledFolder } =
  await import("../../../src/mail/reading/messageActions");

loadAllTranslations();
// The preferences as a signed-in page holds them, from its snapshot.
localStorage.setItem("norva-offline-prefs-last", JSON.stringify(DEFAULT_PREFS));
clearPrefsCache();
getPrefs();

function message(fields: Partial<MailEntry> = {}): MailEntry {
  return {
    uid: "7",
    folder: "INBOX",
    from: "Ann Lee <ann@example.test>",
    to: "bob@example.test",
    toList: [],
    ccList: [],
    subject: "Hello",
    date: new Date(2026, 0, 17),
    size: 100,
    flags: [],
    hasAttachment: false,
    read: false,
    flagged: false,
    answered: false,
    forwarded: false,
    ...fields,
  };
}

function openStore(entry: MailEntry) {
  return {
    emails: [entry],
    selectedEmailUid: entry.uid as string | null,
    selectedEmailFolder: "INBOX" as string | null,
    currentFolder: "INBOX",
  };
}

describe("marking the open message read", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    server.read.mockReset().mockResolvedValue(undefined);
    server.cached.mockReset().mockResolvedValue(undefined);
    updateCachedPref("MarkAsReadTimeout", "");
    usePreferences().prefs.markReadDelay = 1000;
  });
  afterEach(() => {
    cancelAllAutoMarks();
    recentUserUnreadKeys.clear();
    vi.useRealTimers();
  });

  it.each([
    ["5", 1000, 5000],
    ["0", 250, 250],
    ["", 0, 0],
    ["", -1, -1],
  ])("takes the server's %j seconds over the local %i ms → %i", (server, local, delay) => {
    updateCachedPref("MarkAsReadTimeout", server);
    usePreferences().prefs.markReadDelay = local;
    expect(markReadDelay()).toBe(delay);
  });

  it("marks after the server's delay, once, with one timer for the message", async () => {
    updateCachedPref("MarkAsReadTimeout", "5");
    const entry = message();
    const store = openStore(entry);
    autoMarkRead(store, entry, "INBOX");
    autoMarkRead(store, entry, "INBOX");
    expect(pendingAutoMarkTimers.size).toBe(1);
    await vi.advanceTimersByTimeAsync(4999);
    expect(entry.read).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(entry.read).toBe(true);
    expect(entry.flags).toEqual(["Seen"]);
    expect(server.read).toHaveBeenCalledTimes(1);
    expect(server.read).toHaveBeenCalledWith("INBOX", ["7"]);
    expect(server.cached).toHaveBeenCalledWith("INBOX", "7", { read: true, flags: ["Seen"] });
  });

  it("leaves the message alone when another one was selected before the delay ran out", async () => {
    updateCachedPref("MarkAsReadTimeout", "5");
    const entry = message();
    const store = openStore(entry);
    autoMarkRead(store, entry, "INBOX");
    store.selectedEmailUid = "8";
    await vi.advanceTimersByTimeAsync(6000);
    expect(entry.read).toBe(false);
    expect(server.read).not.toHaveBeenCalled();
  });

  it("marks at once with a zero delay, never with a negative one or for a read message", async () => {
    usePreferences().prefs.markReadDelay = 0;
    const entry = message();
    autoMarkRead(openStore(entry), entry, "INBOX");
    expect(entry.read).toBe(true);
    usePreferences().prefs.markReadDelay = -1;
    const other = message({ uid: "9" });
    autoMarkRead(openStore(other), other, "INBOX");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(other.read).toBe(false);
    expect(pendingAutoMarkTimers.size).toBe(0);
  });

  it("skips the next selection after the user marked it unread, and cancels the pending mark", async () => {
    const entry = message();
    const store = openStore(entry);
    autoMarkRead(store, entry, "INBOX");
    await markOpenUnread(store, "INBOX", "7");
    expect(pendingAutoMarkTimers.size).toBe(0);
    expect(server.unread).toHaveBeenCalledWith("INBOX", ["7"]);
    autoMarkRead(store, entry, "INBOX");
    await vi.advanceTimersByTimeAsync(5000);
    expect(entry.read).toBe(false);
    autoMarkRead(store, entry, "INBOX");
    await vi.advanceTimersByTimeAsync(1000);
    expect(entry.read).toBe(true);
  });

  it("puts the unread state back when the server refuses", async () => {
    server.read.mockRejectedValue(new Error("down"));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    usePreferences().prefs.markReadDelay = 0;
    const entry = message({ flags: ["$Label1"] });
    autoMarkRead(openStore(entry), entry, "INBOX");
    expect(entry.read).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(entry.read).toBe(false);
    expect(entry.flags).toEqual(["$Label1"]);
  });

  it("drops pending marks when the pane goes away", async () => {
    const entry = message();
    autoMarkRead(openStore(entry), entry, "INBOX");
    cancelAllAutoMarks();
    await vi.advanceTimersByTimeAsync(5000);
    expect(entry.read).toBe(false);
  });

  it("offline, journals one mark_read and leaves the server alone", async () => {
    const shell = installFakeShell();
    const outbox = installFakeOutbox(shell);
    config.enabled = true;
    offlineMode.value = true;
    try {
      usePreferences().prefs.markReadDelay = 0;
      const entry = message();
      autoMarkRead(openStore(entry), entry, "INBOX");
      await vi.advanceTimersByTimeAsync(0);
      expect(entry.read).toBe(true);
      expect(server.read).not.toHaveBeenCalled();
      expect(server.cached).toHaveBeenCalledWith("INBOX", "7", { read: true, flags: ["Seen"] });
      expect(
        outbox.rows.map((r) => [r.account_id, r.kind, JSON.parse(r.args_json) as unknown]),
      ).toEqual([["__ovk__", "mark_read", { folder: "INBOX", uids: ["7"], read: true }]]);
    } finally {
      offlineMode.value = false;
      Object.assign(config, { ...DEFAULT_OFFLINE_CONFIG, pinnedFolders: [] });
      shell.uninstall();
    }
  });
});

describe("the body shown", () => {
  const att = {
    partId: "2",
    filename: "logo.png",
    type: "image/png",
    size: 10,
    contentID: "<Logo@x>",
  };
  const urlOf = () => "https://srv/logo";

  it("replaces both cid forms in any case, and only the plain one in full screen", () => {
    const html = '<img src="cid:logo@X"><img src="cid:&lt;Logo@x&gt;"><img src="cid:other">';
    expect(replaceCidReferences(html, [att], urlOf)).toBe(
      '<img src="https://srv/logo"><img src="https://srv/logo"><img src="cid:other">',
    );
    expect(replaceCidReferences(html, [att], urlOf, false)).toBe(
      '<img src="https://srv/logo"><img src="cid:&lt;Logo@x&gt;"><img src="cid:other">',
    );
  });

  it("prefers HTML, then text, then the invitation, then nothing", () => {
    const options = { htmlView: true, blockImages: false, urlOf };
    const invite = {
      type: "vevent" as const,
      method: "REQUEST" as const,
      uid: "u",
      summary: "Sync",
      priority: 5,
      iCalendarXml: "",
    };
    expect(shownBody({ html: "<p>h</p>", text: "t" }, options).html).toBe("<p>h</p>");
    expect(shownBody({ html: "<p>h</p>", text: "t" }, { ...options, htmlView: false }).html).toBe(
      "t",
    );
    expect(shownBody({ iCalendarRequest: invite }, options).html).toContain("Event Invitation");
    expect(shownBody({}, options).html).toBe("");
  });

  it("reports blocked images only when the message had a remote one", () => {
    const options = { htmlView: true, blockImages: true, urlOf };
    expect(shownBody({ html: '<img src="https://t.example/p.gif">' }, options).blocked).toBe(true);
    expect(shownBody({ html: "<p>no images</p>" }, options).blocked).toBe(false);
    expect(
      shownBody({ html: '<img src="https://t.example/p.gif">' }, { ...options, blockImages: false })
        .blocked,
    ).toBe(false);
  });

  it("writes an invitation as an escaped table with dates and priority words", () => {
    const html = invitationHtml({
      type: "vtodo",
      method: "REQUEST",
      uid: "u",
      summary: "<b>Plan</b>",
      priority: 2,
      due: "20260120T090000Z",
      dtStart: "next week",
      percentComplete: 40,
      organizer: { name: "Ann", email: "ann@example.test" },
      attendees: [{ name: "Bob", email: "bob@example.test", partstat: "ACCEPTED" }],
      iCalendarXml: "",
      description: "line 1\nline <2>",
    });
    const doc = new DOMParser().parseFromString(html, "text/html");
    const rows = Object.fromEntries(
      [...doc.querySelectorAll("tr")].map((r) => [r.cells[0].textContent, r.cells[1].innerHTML]),
    );
    expect(doc.querySelector("h3")!.getAttribute("style")).toContain("#b45309");
    expect(rows.Summary).toBe("&lt;b&gt;Plan&lt;/b&gt;");
    expect(rows.Organizer).toBe("Ann &lt;ann@example.test&gt;");
    expect(rows.Starts).toBe("next week");
    expect(rows.Due).toBe(formatInvitationDate("20260120T090000Z"));
    expect(rows.Complete).toBe("40%");
    expect(rows.Priority).toBe("High");
    expect(rows.Attendees).toBe("Bob &lt;bob@example.test&gt; — ACCEPTED");
    expect(rows.Description).toBe("line 1<br>line &lt;2&gt;");
  });

  it.each([
    [1, "High"],
    [3, "High"],
    [4, "Normal"],
    [0, "Normal"],
    [7, "Low"],
    [9, "Low"],
  ])("priority %i reads %s", (priority, word) => {
    const html = invitationHtml({
      type: "vevent",
      method: "PUBLISH",
      uid: "u",
      summary: "s",
      priority,
      iCalendarXml: "",
    });
    expect(html).toContain(`>${word}</td>`);
  });

  it("reads a UTC date as UTC and a floating one as local time", () => {
    const options = {
      year: "numeric",
      month: "short",
      day: "numeric",
      hour: "2-digit",
      minute: "2-digit",
    } as const;
    expect(formatInvitationDate("20260120T090000Z")).toBe(
      new Date(Date.UTC(2026, 0, 20, 9)).toLocaleString(undefined, options),
    );
    expect(formatInvitationDate("20260120T090000")).toBe(
      new Date(2026, 0, 20, 9).toLocaleString(undefined, options),
    );
  });
});

describe("attachment checks", () => {
  const bytes = (...parts: Array<string | number[]>) =>
    new Uint8Array(parts.flatMap((p) => (typeof p === "string" ? [...Buffer.from(p)] : p)));

  it.each<[string, Uint8Array, string, string, boolean]>([
    ["an HTML page for a PDF", bytes("<!DOCTYPE html>"), "application/pdf", "a.pdf", false],
    ["an <html> page for a text", bytes("<html>"), "text/plain", "a.txt", false],
    ["an HTML file", bytes("<!doctype html>"), "text/html", "a.html", true],
    ["an HTML file by its name", bytes("<HTML>"), "", "a.htm", true],
    ["a PDF", bytes("%PDF-1.7"), "application/pdf", "a.pdf", true],
    ["a PDF by name only", bytes("junk"), "", "a.pdf", false],
    ["a PNG", bytes([0x89], "PNG"), "image/png", "a.png", true],
    ["a bad PNG", bytes("GIF89a"), "image/png", "a.png", false],
    ["a JPEG", bytes([0xff, 0xd8, 0xff, 0xe0]), "image/jpeg", "a.jpg", true],
    ["a GIF", bytes("GIF89a"), "image/gif", "a.gif", true],
    ["a docx", bytes("PK", [3, 4]), "", "a.docx", true],
    ["an empty zip", bytes("PK", [5, 6]), "application/zip", "a.zip", true],
    ["an xlsx that is no zip", bytes("PK", [1]), "", "a.xlsx", false],
    [
      "an OpenDocument text",
      bytes("PK", [7]),
      "application/vnd.oasis.opendocument.text",
      "a",
      true,
    ],
    ["any other type", bytes("whatever"), "application/octet-stream", "a.bin", true],
  ])("%s", (_what, data, type, name, ok) => {
    expect(contentMatchesType(data, type, name)).toBe(ok);
  });

  it.each([
    ["../../x", "x"],
    ["a/b\\c.pdf", "a_b_c.pdf"],
    ["..", "attachment"],
    ["report..pdf", "report.pdf"],
    ["plain.txt", "plain.txt"],
  ])("proposes %j as %j", (name, safe) => expect(safeSaveName(name)).toBe(safe));

  it("types an attachment by its extension when it has none", () => {
    expect(mediaTypeOf({ filename: "a.PDF", type: "" })).toBe("application/pdf");
    expect(mediaTypeOf({ filename: "a.webm", type: "" })).toBe("video/webm");
    expect(mediaTypeOf({ filename: "a.txt", type: "text/x-log" })).toBe("text/x-log");
  });
});

describe("drafts, scheduled mail and events", () => {
  it.each([
    ["Outgoing", true],
    ["outgoing", true],
    ["~bob/Outgoing", true],
    ["Outgoing/Old", false],
    ["INBOX", false],
  ])("%s holds scheduled mail: %s", (folder, yes) => {
    expect(isScheduledFolder(folder)).toBe(yes);
  });

  it("knows drafts by folder or flag, and edits one with its attachments' part ids", () => {
    expect(isDraftMessage({ folder: "Drafts", flags: [] })).toBe(true);
    expect(isDraftMessage({ folder: "~bob/drafts", flags: [] })).toBe(true);
    expect(isDraftMessage({ folder: "INBOX", flags: ["Draft"] })).toBe(true);
    expect(isDraftMessage({ folder: "INBOX", flags: [] })).toBe(false);
    const draft = message({
      uid: "12",
      folder: "Drafts",
      to: "",
      toList: ["a@x", "b@x"],
      html: "<p>hi</p>",
      attachments: [
        { partId: "2", filename: "a.pdf", type: "application/pdf", size: 5, contentID: "c1" },
        { partId: "", filename: "lost", type: "text/plain", size: 1 },
      ],
    });
    expect(draftComposeOptions(draft, "Drafts")).toEqual({
      to: "a@x, b@x",
      cc: "",
      bcc: undefined,
      subject: "Hello",
      body: "<p>hi</p>",
      draftUID: "12",
      draftMailbox: "Drafts",
      draftAttachments: [
        {
          partId: "2",
          name: "a.pdf",
          size: 5,
          type: "application/pdf",
          contentId: "c1",
          mailbox: "Drafts",
          uid: "12",
        },
      ],
    });
  });

  it("builds an event: the sender chairs, everyone once, the text from the HTML", () => {
    const event = eventFromMessage(
      message({
        from: "Ann Lee <ANN@example.test>",
        toList: ["Bob <bob@example.test>", "ann@example.test"],
        ccList: ["cora@example.test", "BOB@example.test"],
        html: "<style>p{}</style><p>Agenda  \n\n\n\nItem</p>",
      }),
    );
    expect(event.title).toBe("Hello");
    expect(event.description).toBe("Agenda\n\nItem");
    expect(event.attendees.map((a) => [a.name, a.email, a.role])).toEqual([
      ["Ann Lee", "ANN@example.test", "CHAIR"],
      ["Bob", "bob@example.test", "REQ-PARTICIPANT"],
      ["", "cora@example.test", "REQ-PARTICIPANT"],
    ]);
    expect(event.attendees.every((a) => a.partstat === "NEEDS-ACTION" && a.rsvp)).toBe(true);
  });
});
