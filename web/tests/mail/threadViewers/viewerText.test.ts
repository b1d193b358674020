// What the conversation cards and the attached-message viewer show and do,
// case by case: names, dates, sizes, bodies, inline images and tile clicks.
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { loadAllTranslations } from "../../../src/app/i18n";
import { initZENROClient } from "../../../src/core/client";
import { cleanupSession } from "../../../src/core/sessionState";
import type { InnerEmail, MailAttachment } from "../../../src/mail/api/fullEmail";
import {
  cardBody,
  cardDate,
  cardRecipients,
  folderLabel,
  isSentFolder,
  senderName,
} from "../../../src/mail/reading/conversationCard";
import {
  formatInnerDate,
  formatInnerSize,
  innerBody,
  innerMessageRecord,
  namedAddresses,
  readInnerDate,
  tileAction,
} from "../../../src/mail/reading/innerMessage";
import type { MailEntry } from "../../../src/mail/store";
import { useEngine } from "../../helpers/engineFiles";

useEngine();
beforeAll(() => loadAllTranslations());
afterEach(() => cleanupSession());

function signedIn(): void {
  const client = initZENROClient({ baseUrl: "http://mail.test" });
  client.session = {
    urlID: "S7",
    userName: "ann",
    x2authRequired: false,
    changePasswordRequired: false,
  };
}

describe("conversation card", () => {
  it.each([
    ['"Lee, Pat" <pat@example.test>', "Lee, Pat"],
    ["  Bob Second <bob@example.test>", "Bob Second"],
    ["<nobody@example.test>", "Unknown"],
    ['"" <quiet@example.test>', "Unknown"],
    ["", "Unknown"],
    [undefined, "Unknown"],
    ["plain@example.test", "plain@example.test"],
  ])("sender of %j is %j", (from, name) => {
    expect(senderName(from)).toBe(name);
  });

  it("dates today's messages by their time and others with month and day", () => {
    const now = new Date(2026, 11, 17, 15, 0);
    expect(cardDate(new Date(2026, 11, 17, 0, 5), "en-US", now)).toBe("12:05 AM");
    expect(cardDate(new Date(2026, 11, 16, 23, 59), "en-US", now)).toBe("Dec 16, 11:59 PM");
    expect(cardDate(new Date(2025, 11, 17, 9, 30), "en-US", now)).toBe("Dec 17, 09:30 AM");
    expect(cardDate(new Date(2026, 11, 17, 9, 30), "de-DE", now)).toBe("09:30");
    expect(cardDate("not a date", "en-US", now)).toBe("");
  });

  it.each([
    ["Sent Items", true],
    ["INBOX/sent-archive", true],
    ["Gesendete Objekte", true],
    ["Archiv/GESENDETE", true],
    ["__imap__/acc/[Gmail]/Sent Mail", true],
    ["INBOX", false],
    ["Consent forms", true],
  ])("folder %j counts as sent: %s", (folder, sent) => {
    expect(isSentFolder(folder)).toBe(sent);
  });

  it("labels a card by the folder's last segment", () => {
    expect(folderLabel("Work/Reports")).toBe("Reports");
    expect(folderLabel("INBOX")).toBe("INBOX");
  });

  it("falls back from sanitised HTML to text to nothing", () => {
    expect(cardBody({ html: "<p onclick='x()'>Hi</p>", text: "t" })).toBe("<p>Hi</p>");
    expect(cardBody({ html: "<script>alert(1)</script>", text: "a < b" })).toBe("a &lt; b");
    expect(cardBody({ html: "", text: "" })).toBe("");
    expect(cardBody(undefined)).toBe("");
  });

  it("takes the loaded recipients before the summary's", () => {
    const email = {
      to: "a@x.test",
      cc: "",
      toList: [],
      ccList: ["c@x.test"],
    } as unknown as MailEntry;
    expect(cardRecipients(email, undefined)).toEqual({ to: "a@x.test", cc: "c@x.test" });
    expect(cardRecipients(email, { headers: { To: "B <b@x.test>", Cc: "" } })).toEqual({
      to: "B <b@x.test>",
      cc: "c@x.test",
    });
  });
});

const part = (partId: string, filename: string, contentID?: string): MailAttachment => ({
  partId,
  filename,
  type: "image/png",
  size: 10,
  ...(contentID ? { contentID } : {}),
});

function inner(fields: Partial<InnerEmail>): InnerEmail {
  return {
    subject: "S",
    from: "",
    to: "",
    date: "",
    htmlBody: "",
    textBody: "",
    attachments: [],
    ...fields,
  };
}

describe("attached message", () => {
  it("resolves both cid forms in any case to the outer message's part URLs", () => {
    signedIn();
    const message = inner({
      htmlBody:
        '<img src="cid:Logo.1@x"><img src="CID:<logo.1@X>"><img src="cid:logoX1@x"><img src="cid:team">',
      attachments: [part("02-02", "logo ä.png", "<logo.1@x>"), part("02-03", "team.png", "team")],
    });
    const base = "http://mail.test/Session/S7/MIME/Sent%20Items-MM-1/42";
    expect(innerBody(message, "Sent Items", "42")).toBe(
      `<img src="${base}-02-02-B/logo%20%C3%A4.png"><img src="${base}-02-02-B/logo%20%C3%A4.png">` +
        `<img data-cid="logoX1@x"><img src="${base}-02-03-B/team.png">`,
    );
  });

  it("shows text as HTML, and nothing without a body", () => {
    expect(innerBody(inner({ textBody: "see <this>" }), "INBOX", "1")).toBe("see &lt;this&gt;");
    expect(innerBody(inner({}), "INBOX", "1")).toBe("");
  });

  it("reads dates the platform reads, the compact form in local time, and keeps others as written", () => {
    const now = new Date(2026, 0, 1);
    expect(readInnerDate("Fri, 09 Jan 2026 17:00:00 +0000", now)?.toISOString()).toBe(
      "2026-01-09T17:00:00.000Z",
    );
    expect(readInnerDate("20260109T170005", now)).toEqual(new Date(2026, 0, 9, 17, 0, 5));
    expect(readInnerDate("20260109T1700", now)).toBeNull();
    expect(readInnerDate("yesterday", now)).toBeNull();
    expect(readInnerDate("", now)).toBe(now);
    expect(formatInnerDate("yesterday, noon")).toBe("yesterday, noon");
    expect(formatInnerDate("20260109T170005")).toBe(
      new Date(2026, 0, 9, 17, 0, 5).toLocaleString("en-US", {
        weekday: "long",
        year: "numeric",
        month: "long",
        day: "numeric",
        hour: "2-digit",
        minute: "2-digit",
      }),
    );
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [5 * 1048576 + 300000, "5.3 MB"],
  ])("size %i is %s", (bytes, text) => {
    expect(formatInnerSize(bytes)).toBe(text);
  });

  it.each([
    ["report.docx", true, "edit"],
    ["report.docx", false, "download"],
    ["sheet.ODS", true, "edit"],
    ["photo.png", true, "view"],
    ["paper.pdf", false, "view"],
    ["data.zip", true, "download"],
    ["README", false, "download"],
  ])("a click on %s (editing %s) does %s", (filename, editing, action) => {
    expect(tileAction(filename, editing)).toBe(action);
  });

  it("splits address lists where they split, keeping quoted names whole", () => {
    expect(
      namedAddresses('"Lee, Pat" <pat@x.test>, bob@x.test, Team <team@x.test>, nobody'),
    ).toEqual([
      { name: "Lee, Pat", email: "pat@x.test" },
      { name: "", email: "bob@x.test" },
      { name: "Team", email: "team@x.test" },
    ]);
    expect(namedAddresses("")).toEqual([]);
  });

  it("builds the outer message's record for the composer", () => {
    const attachment: MailAttachment = {
      partId: "02",
      filename: "m.eml",
      type: "message/rfc822",
      size: 2048,
      innerEmail: inner({
        from: "a@x.test",
        to: "b@x.test",
        date: "20260109T170005",
        htmlBody: "<p>h</p>",
        attachments: [part("02-02", "a.png")],
      }),
    };
    expect(innerMessageRecord(attachment, "INBOX", "7")).toEqual({
      uid: "7",
      folder: "INBOX",
      from: "a@x.test",
      to: "b@x.test",
      cc: undefined,
      subject: "S",
      date: new Date(2026, 0, 9, 17, 0, 5),
      size: 2048,
      read: true,
      flagged: false,
      hasAttachment: true,
      flags: [],
      htmlBody: "<p>h</p>",
      textBody: "",
      attachments: [part("02-02", "a.png")],
      headers: {},
    });
  });
});
