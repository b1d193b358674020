import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EmailBodyContent } from "../../src/mail/api/fullEmail";
import type { ImapMessageDetail } from "../../src/mail/imap/types";
import { config } from "../../src/offline/config";
import { offlineMode } from "../../src/offline/gate";
import { imapAttachments, imapHeaders, runMailBody } from "../../src/offline/mailPrefetch";
import { installFakeShell } from "../helpers/fakeShell";

const fake = vi.hoisted((): { content: unknown } => ({ content: null }));

vi.mock("../../src/mail/api/getEmail", async (original) => ({
  ...(await original<object>()),
  getEmail: async () => fake.content,
}));
vi.mock("../../src/core/client", async (original) => ({
  ...(await original<object>()),
  peekZENROClient: () => ({
    getBaseUrl: () => "https://mail.example.test",
    getSessionId: () => "S1",
  }),
}));

const message = (over: Partial<ImapMessageDetail>): ImapMessageDetail => ({
  uid: "7",
  mailbox: "INBOX",
  subject: "",
  from: [],
  to: [],
  cc: [],
  bcc: [],
  date: "",
  flags: [],
  text_body: "",
  html_body: "",
  attachments: [],
  headers: [],
  ...over,
});

describe("the header record of an IMAP message", () => {
  it("names the well-known headers canonically, keeps others as they are, the first value winning", () => {
    const headers = imapHeaders(
      message({
        headers: [
          ["SUBJECT", "Figures"],
          ["message-id", "<m1@example.test>"],
          ["In-reply-to", "<m0@example.test>"],
          ["reply-TO", "desk@example.test"],
          ["X-Tag", "first"],
          ["x-tag", "other case"],
          ["X-Tag", "second"],
          ["Subject", "a later subject"],
          ["references", "<a@x> <b@x>"],
        ],
      }),
    );
    expect(headers).toEqual({
      Subject: "Figures",
      "Message-ID": "<m1@example.test>",
      "In-Reply-To": "<m0@example.test>",
      "Reply-To": "desk@example.test",
      "X-Tag": "first",
      "x-tag": "other case",
      References: "<a@x> <b@x>",
    });
  });

  it("fills Subject, From, To, Cc and Date from the parsed message when the headers lack them", () => {
    const headers = imapHeaders(
      message({
        subject: "Parsed subject",
        from: [{ name: "Bob Stone", email: "bob@example.test" }],
        to: [
          { name: "", email: "ann@example.test" },
          { name: "Cleo", email: "cleo@example.test" },
        ],
        date: "Tue, 01 Dec 2026 10:00:00 +0100",
        headers: [["To", "kept@example.test"]],
      }),
    );
    expect(headers).toEqual({
      To: "kept@example.test",
      Subject: "Parsed subject",
      From: "Bob Stone <bob@example.test>",
      Date: "Tue, 01 Dec 2026 10:00:00 +0100",
    });
  });

  it("gives each attachment both the server's and the IMAP names, with defaults", () => {
    expect(
      imapAttachments(
        message({
          attachments: [
            {
              id: "2",
              filename: "a.pdf",
              content_type: "application/pdf",
              size: 10,
              content_id: "c1",
              inline: true,
            },
            { id: "3", filename: "", content_type: "", size: 0 },
          ],
        }),
      ),
    ).toEqual([
      {
        partId: "2",
        id: "2",
        filename: "a.pdf",
        name: "a.pdf",
        contentType: "application/pdf",
        type: "application/pdf",
        size: 10,
        contentID: "c1",
        disposition: "inline",
      },
      {
        partId: "3",
        id: "3",
        filename: "attachment",
        name: "attachment",
        contentType: "application/octet-stream",
        type: "application/octet-stream",
        size: 0,
      },
    ]);
  });
});

describe("the attachments of a prefetched server message", () => {
  let shell: ReturnType<typeof installFakeShell>;
  const fetched: string[] = [];

  beforeEach(() => {
    shell = installFakeShell();
    shell.answer("offline_attachment_has", (args) => args.partId === "05");
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return new Response(new Uint8Array([1, 2, 3]));
    });
    config.attachmentCapMB = 25;
  });

  afterEach(() => {
    shell.uninstall();
    vi.unstubAllGlobals();
    fetched.length = 0;
  });

  it("skips parts above the cap, stored parts and parts without id; fetches those of unknown size", async () => {
    const content: EmailBodyContent = {
      htmlBody: "",
      textBody: "hello",
      attachments: [
        { partId: "02", filename: "big.iso", type: "x/y", size: 30 * 1_048_576 },
        { partId: "03", filename: "a b.txt", type: "text/plain", size: 0 },
        { partId: "04", filename: "exact.bin", type: "x/y", size: 25 * 1_048_576 },
        { partId: "05", filename: "have.txt", type: "text/plain", size: 3 },
        { partId: "", filename: "nopart", type: "x/y", size: 1 },
      ],
    };
    fake.content = content;
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    await runMailBody({
      kind: "mail_body",
      target: "Work/Q1:9",
      priority: 1,
      payload: { folder: "Work/Q1", uid: "9" },
      createdAt: 0,
      attempts: 0,
    });
    expect(log).toHaveBeenCalledWith(
      "[mail-prefetch] mail Work/Q1:9 DONE — atts total=5 succ=2 fail=0 skipHas=1 skipNoPart=1 skipSize=1 capMB=25",
    );
    log.mockRestore();
    expect(fetched).toEqual([
      "https://mail.example.test/Session/S1/MIME/Work%2FQ1-MM-1/9-03-B/a%20b.txt",
      "https://mail.example.test/Session/S1/MIME/Work%2FQ1-MM-1/9-04-B/exact.bin",
    ]);
    const puts = shell.calls.filter((c) => c.command === "offline_attachment_put");
    expect(puts.map((c) => [c.args.partId, c.args.size, c.args.dataB64])).toEqual([
      ["03", 3, "AQID"],
      ["04", 25 * 1_048_576, "AQID"],
    ]);
  });
});

describe("a server message during an offline start", () => {
  it("is not read: the reader's placeholder must not become the stored body", async () => {
    const shell = installFakeShell();
    offlineMode.value = true;
    fake.content = { htmlBody: "", textBody: "placeholder", attachments: [] };
    const run = runMailBody({
      kind: "mail_body",
      target: "INBOX:1",
      priority: 1,
      payload: { folder: "INBOX", uid: "1" },
      createdAt: 0,
      attempts: 0,
    });
    await expect(run).rejects.toThrow("server not signed in yet");
    offlineMode.value = false;
    shell.uninstall();
    expect(shell.commands()).not.toContain("offline_body_put");
  });
});
