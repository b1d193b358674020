import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { elementToObject, parseXml, type ZENROElement } from "../../../src/core/xml";
import { parseFullEmail } from "../../../src/mail/api/fullEmail";
import { extractICalendarRequest } from "../../../src/mail/api/iCalendarRequest";

const FIXTURES = path.resolve(__dirname, "../../../../testing/zenro-server/mail");

/** A folderRead reply holding the fixture message's element tree. */
function reply(name: string): ZENROElement[] {
  const tree = readFileSync(path.join(FIXTURES, `${name}.xml`), "utf8");
  return [
    elementToObject(parseXml(`<folderMessage SIZE="1234">${tree}</folderMessage>`).documentElement),
  ];
}
const element = (xml: string) => elementToObject(parseXml(xml).documentElement);
const read = (name: string) => parseFullEmail(reply(name), "INBOX", "5");

describe("parseFullEmail", () => {
  it("reads headers, the longest bodies and attached messages with their own attachments", () => {
    const email = read("forwarded");
    expect(email).toMatchObject({
      uid: "5",
      folder: "INBOX",
      from: "Cora <cora@example.test>",
      to: "Ann Reader <ann@example.test>",
      subject: "Fwd: Minutes",
      size: 1234,
      textBody: "See the minutes below.",
      htmlBody: "",
      messageId: "<fwd-1@example.test>",
      references: "<minutes-1@example.test>",
    });
    expect(email.date?.toISOString()).toBe("2026-01-12T09:15:00.000Z");
    expect(email.cc).toBeUndefined();
    expect(Object.keys(email.headers ?? {})).toHaveLength(10);
    expect(email.attachments).toEqual([
      {
        partId: "02",
        filename: "Minutes.eml",
        type: "message/rfc822",
        size: 640,
        disposition: "attachment",
        innerEmail: {
          subject: "Minutes",
          from: '"Lee, Pat" <pat@example.test>',
          to: "Cora <cora@example.test>",
          cc: "board@example.test",
          date: "Fri, 09 Jan 2026 17:00:00 +0000",
          htmlBody: "<p>Minutes of <b>Monday</b>: budget approved.</p>",
          textBody: "",
          attachments: [
            {
              partId: "02-02",
              filename: "budget.pdf",
              type: "application/pdf",
              size: 16,
              disposition: "attachment",
            },
          ],
        },
      },
    ]);
  });

  it("lists inline images by content id and keeps S/MIME parts out", () => {
    expect(read("inline-images").attachments).toEqual([
      {
        partId: "02",
        filename: "logo.png",
        type: "image/png",
        size: 70,
        contentID: "logo@example.test",
        disposition: "inline",
      },
      {
        partId: "03",
        filename: "team.png",
        type: "image/png",
        size: 70,
        contentID: "team@example.test",
        disposition: "inline",
      },
    ]);
    expect(read("signed").attachments).toEqual([]);
  });

  it("reads the S/MIME state", () => {
    expect(read("encrypted").smime).toEqual({ signed: false, encrypted: true });
    expect(read("signed").smime).toMatchObject({
      signed: true,
      encrypted: false,
      digestAlgorithm: "sha-256",
      signerEmail: "dan@example.test",
      signerName: "Dan Planner",
    });
    expect(read("newsletter").smime).toBeUndefined();
  });

  it("reads a share request from its element, else from the part's text, only with params", () => {
    expect(read("share").syncRequest).toEqual({
      title: "Projects",
      request: "share",
      params: "mailbox=~bob/Projects;rights=lr",
    });
    const share = (text: string) =>
      parseFullEmail(
        [
          element(
            `<folderMessage><EMail><MIME type="application" subtype="velmora+xml">${text}</MIME>` +
              `<MIME type="application" subtype="norva+xml">&lt;params&gt;later&lt;/params&gt;</MIME></EMail></folderMessage>`,
          ),
        ],
        "INBOX",
        "1",
      ).syncRequest;
    expect(share("&lt;title&gt;T&lt;/title&gt;&lt;params&gt;a=1&lt;/params&gt;")).toEqual({
      title: "T",
      request: "",
      params: "a=1",
    });
    expect(share("&lt;title&gt;T&lt;/title&gt;")).toBeUndefined();
  });

  it("answers an empty message for a reply without folderMessage", () => {
    const email = parseFullEmail([element('<response id="1"/>')], "Work", "9");
    expect(email).toMatchObject({
      uid: "9",
      folder: "Work",
      from: "",
      to: "",
      subject: "",
      size: 0,
      htmlBody: "",
      textBody: "",
      attachments: [],
      headers: {},
    });
    expect(email.date).toBeInstanceOf(Date);
  });
});

describe("extractICalendarRequest", () => {
  it("reads a REQUEST with its organizer, attendees and the calendar part's siblings", () => {
    const invitation = read("invite-request").iCalendarRequest;
    expect(invitation).toMatchObject({
      type: "vevent",
      method: "REQUEST",
      uid: "review-2026@example.test",
      summary: "Design review",
      priority: 5,
      dtStart: "20260203T140000Z",
      dtEnd: "20260203T150000Z",
      location: "Room 4",
      status: "CONFIRMED",
      organizer: { name: "Dan Planner", email: "dan@example.test" },
      attendees: [{ name: "Ann Reader", email: "ann@example.test", partstat: "NEEDS-ACTION" }],
      attachmentParts: [
        { partId: "01", size: 25 },
        { partId: "03", name: "agenda.pdf", size: 16 },
      ],
    });
    expect(invitation?.percentComplete).toBeUndefined();
    expect(invitation?.iCalendarXml).toMatch(
      /^<iCalendar xmlns="urn:ietf:params:xml:ns:xcal"><vCalendar method="REQUEST"/,
    );
  });

  it.each([
    ["invite-reply", "REPLY"],
    ["invite-cancel", undefined],
  ])("%s gives method %s", (name, method) => {
    expect(read(name).iCalendarRequest?.method).toBe(method);
  });

  it("prefers a task, reads its numbers and skips components without uid and summary", () => {
    const part = (component: string, method = "publish") =>
      element(
        `<MIME type="text" subtype="calendar"><iCalendar xmlns="urn:x"><vCalendar method="${method}">` +
          `${component}</vCalendar></iCalendar></MIME>`,
      );
    const task = extractICalendarRequest(
      part(
        "<vevent><uid>e</uid></vevent><vtodo><summary>Todo</summary><priority>1</priority>" +
          "<percent-complete>40</percent-complete><due>20260301</due></vtodo>",
      ),
    );
    expect(task).toMatchObject({
      type: "vtodo",
      method: "PUBLISH",
      uid: "",
      summary: "Todo",
      priority: 1,
      percentComplete: 40,
      due: "20260301",
    });
    expect(task?.iCalendarXml).toMatch(/^<iCalendar xmlns="urn:x">/);
    expect(extractICalendarRequest(part("<vevent><location>x</location></vevent>"))).toBeNull();
    expect(extractICalendarRequest(part("<vevent><uid>u</uid></vevent>", "COUNTER"))).toBeNull();
  });
});
