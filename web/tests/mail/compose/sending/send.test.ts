// Composed messages on the server account, against the test server: the
// EMail elements it records (golden files under golden/), the parameters
// of the submit, append, remove and mark requests, and the retries.
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { parseXml, type XmlElement } from "../../../../../testing/zenro-server/xml.mjs";
import { buildDraftData, type ComposerState } from "../../../../src/mail/compose/sending/draftData";
import { buildEmailXML } from "../../../../src/mail/compose/sending/emailXml";
import type { OutgoingMail } from "../../../../src/mail/compose/sending/outgoing";
import { saveDraft, sendEmail } from "../../../../src/mail/compose/sending/send";
import { useEngine } from "../../../helpers/engineFiles";
import { sentItems, sentOps, signInMail } from "../../../helpers/mailSession";
import { useZenroServer } from "../../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

// jsdom's form, blob and file classes are foreign to Node's fetch; the page has one family.
beforeEach(async () => {
  const form = await new Response("", {
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
  }).formData();
  vi.stubGlobal("FormData", form.constructor);
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("File", NodeFile);
});

const PREFS = { AccountName: "ann@example.test", RealName: "Ann Example" };
const NOW = Date.UTC(2026, 11, 17, 9, 30, 0);
const PIXEL =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

/** An element as indented lines, one per element, text shown after the tag. */
function pretty(el: XmlElement, depth = 0): string {
  const attrs = Object.entries(el.attrs)
    .map(([k, v]) => ` ${k}=${JSON.stringify(v)}`)
    .join("");
  const text = el.text.trim() ? ` ${JSON.stringify(el.text)}` : "";
  const head = `${"  ".repeat(depth)}<${el.tag}${attrs}>${text}\n`;
  return head + el.children.map((c) => pretty(c, depth + 1)).join("");
}

const golden = (name: string) => `./golden/${name}.txt`;

function mail(fields: Partial<OutgoingMail>): OutgoingMail {
  return {
    to: ["Bob Roe <bob@example.test>"],
    cc: [],
    bcc: [],
    subject: "Figures",
    body: "<p>Hello</p>",
    textBody: "Hello",
    inlineImages: [],
    attachments: [],
    ...fields,
  };
}

function state(fields: Partial<ComposerState>): ComposerState {
  return {
    to: "Bob Roe <bob@example.test>",
    cc: "",
    bcc: "",
    subject: "Figures",
    html: "<p>Hello</p>",
    attachments: [],
    ...fields,
  };
}

const lastSubmitted = () => server().mail.account("ann").submitted.at(-1)!;
const recorded = (xml: string | undefined) => pretty(parseXml(xml ?? "<none/>"));

describe("golden EMail elements as the server records them", () => {
  const cases: Array<[string, Record<string, string>, () => Promise<OutgoingMail>]> = [
    [
      "reply-signature-below",
      { SignatureOnTop: "NO" },
      () =>
        buildDraftData(
          state({
            subject: "Re: Figures",
            html: "<p>Thanks!</p>",
            signature: "<p>Ann</p>",
            // The original's image at a session address nobody answers.
            quotedHtml:
              '<p>The figures<img src="http://127.0.0.1:9/Session/s1/MIME/INBOX-MM-1/4-2-B/x.png"></p>',
            replyTo: { messageId: "<m2@example.test>", references: "<m1@example.test>" },
          }),
        ),
    ],
    [
      "pasted-image",
      {},
      () =>
        buildDraftData(state({ html: `<p>Look<img src="data:image/png;base64,${PIXEL}"></p>` })),
    ],
    [
      "plain-text-with-attachments",
      {},
      async () =>
        buildDraftData(
          state({
            plainTextOnly: true,
            attachments: [
              {
                name: "notes.txt",
                size: 5,
                type: "text/plain",
                file: new File(["notes"], "notes.txt", { type: "text/plain" }),
              },
            ],
          }),
        ),
    ],
    [
      "long-line",
      {},
      async () => mail({ body: "", textBody: "x".repeat(1000) + "\n" + "y".repeat(10) }),
    ],
    [
      "headers-priority-receipts-threading",
      {},
      async () =>
        mail({
          to: "Bob Roe <bob@example.test>, carol@example.test",
          cc: ['"Roe, Dan" <dan@example.test>'],
          bcc: ["eve@example.test"],
          subject: "Line\r\nBcc: injected@example.test",
          priority: "high",
          requestReadReceipt: true,
          requestDeliveryReceipt: true,
          inReplyTo: "<m2@example.test>",
          references: "<m1@example.test> <m2@example.test>",
        }),
    ],
    [
      "send-as",
      {},
      async () =>
        mail({ fromEmail: "dan@example.test", fromRealName: "Dan Planner", sendAsSentBox: "" }),
    ],
    [
      "attachment-references",
      {},
      async () =>
        mail({
          attachments: [
            { mailbox: "INBOX", UID: 1, partId: "2" },
            { mailbox: "INBOX", UID: 1 },
            {
              name: "plan.pdf",
              accountStoragePath: "docs/plan.pdf",
              type: "application",
              subType: "pdf",
            },
            { uploadId: "123", type: "text", subType: "plain", disposition: "attachment" },
            { name: "nothing to refer to" },
          ],
        }),
    ],
    ["sign-and-encrypt", {}, async () => mail({ signMessage: true, encryptMessage: true })],
    ["sign-only", {}, async () => mail({ signMessage: true })],
    ["empty", {}, async () => mail({ to: [], body: "", textBody: "" })],
  ];

  it.each(cases)("%s", async (name, prefs, build) => {
    await signInMail(server(), { prefs: { ...PREFS, ...prefs } });
    vi.spyOn(Date, "now").mockReturnValue(NOW);
    vi.spyOn(Math, "random").mockReturnValue(0.25);
    // Upload ids are drawn from the crypto source.
    vi.spyOn(crypto, "getRandomValues").mockImplementation((array) => {
      (array as Uint32Array)[0] = 250_000_000;
      return array;
    });
    await sendEmail(await build());
    await expect(recorded(lastSubmitted().email)).toMatchFileSnapshot(golden(name));
  });

  it("writes the scheduled send time as the Date header and the append's internal date", async () => {
    await signInMail(server(), { prefs: { ...PREFS, OutgoingBox: "Later" } });
    server().mail.createFolder("ann", { path: "Later" });
    await sendEmail(mail({ scheduledSendAt: Date.UTC(2027, 0, 2, 3, 4, 5) }));
    const [append] = sentItems(server(), "messageAppend");
    expect(append.attrs).toMatchObject({
      flags: "Seen",
      targetMailbox: "Later",
      internalDate: "20270102T030405Z",
    });
    const [queued] = server().mail.account("ann").folders.get("Later")!.messages;
    expect(queued.internalDate.toISOString()).toBe("2027-01-02T03:04:05.000Z");
    await expect(recorded(queued.email)).toMatchFileSnapshot(golden("scheduled"));
  });
});

describe("body lines", () => {
  it("cuts after the last '>' or blank from position 450 on, and never inside a character", async () => {
    await signInMail(server(), { prefs: PREFS });
    const tag = "a".repeat(600) + ">" + "b".repeat(400);
    const blank = "a".repeat(700) + " " + "b".repeat(300);
    const early = "a".repeat(100) + ">" + "b".repeat(899);
    const emoji = "a".repeat(900) + "😀" + "b".repeat(10);
    const controls = "keep\ttab\r\nand\u0001\u0008\u000b\u001f\u007f gone";
    const el = buildEmailXML(
      mail({ body: "", textBody: [tag, blank, early, emoji, controls].join("\n") }),
    );
    const text = el.querySelector('MIME[subtype="plain"]')!.textContent.split("\n");
    expect(text.map((line) => line.length)).toEqual([601, 400, 701, 300, 901, 99, 900, 12, 9, 8]);
    expect(text[7]).toBe("😀" + "b".repeat(10));
    expect(text.slice(8)).toEqual(["keep\ttab\r", "and gone"]);
  });
});

describe("submitting", () => {
  const sent = (user: string, folder: string) =>
    server().mail.account(user).folders.get(folder)!.messages;

  it("submits with Seen, the Sent folder, the delivery receipt and the address dataset", async () => {
    await signInMail(server(), { prefs: PREFS });
    const before = sent("ann", "Sent Items").length;
    await expect(sendEmail(mail({ requestDeliveryReceipt: true }))).resolves.toBe(true);
    await signInMail(server(), { prefs: { ...PREFS, RecentAddressesDataset: "NO" } });
    await sendEmail(mail({ subject: "Second" }));
    expect(
      server()
        .mail.account("ann")
        .submitted.map((s) => s.attrs),
    ).toEqual([
      expect.objectContaining({
        flags: "Seen",
        targetMailbox: "Sent Items",
        useDSN: "yes",
        dataset: "RecentAddresses",
      }),
      expect.not.objectContaining({ dataset: expect.anything(), useDSN: expect.anything() }),
    ]);
    const copies = sent("ann", "Sent Items").slice(before);
    expect(copies.map((m) => [m.headers.subject, m.flags])).toEqual([
      ["Figures", ["Seen"]],
      ["Second", ["Seen"]],
    ]);
  });

  it("files a send-as copy in the grantor's Sent folder, or in the own one when that is refused", async () => {
    await signInMail(server(), { prefs: PREFS });
    server().mail.createFolder("dan@example.test", { path: "Sent Items" });
    const own = sent("ann", "Sent Items").length;
    const sendAs = mail({ fromEmail: "dan@example.test", sendAsSentBox: "Sent Items" });
    await sendEmail(sendAs);
    expect(sentItems(server(), "messageSubmit").map((i) => i.attrs.targetMailbox)).toEqual([
      "~dan@example.test/Sent Items",
      "Sent Items",
    ]);
    expect(console.warn).toHaveBeenCalledWith(
      "[sendEmail] Send-as targetMailbox failed, falling back to own Sent:",
      expect.any(Error),
    );
    expect(sent("ann", "Sent Items")).toHaveLength(own + 1);

    server().mail.account("dan@example.test").folders.get("Sent Items")!.shared = true;
    await sendEmail(sendAs);
    expect(sent("dan@example.test", "Sent Items")).toHaveLength(1);
    expect(sent("ann", "Sent Items")).toHaveLength(own + 1);
  });

  it("does not submit a second time when the first submit got no answer", async () => {
    await signInMail(server(), { prefs: PREFS });
    server().switches.opStatus = { messageSubmit: 502 };
    await expect(
      sendEmail(mail({ fromEmail: "dan@example.test", sendAsSentBox: "Sent Items" })),
    ).rejects.toThrow("HTTP 502");
    expect(sentOps(server()).filter((op) => op === "messageSubmit")).toHaveLength(1);
  });

  it.each([
    ["no active private key", mail({ signMessage: true })],
    ["mailbox does not exist", mail({})],
  ])("passes the server's refusal %j on and changes nothing", async (text, message) => {
    await signInMail(server(), { prefs: PREFS });
    server().switches.opErrorText = { messageSubmit: text };
    await expect(
      sendEmail({ ...message, markSource: { uid: "1", mailbox: "INBOX", flag: "Answered" } }),
    ).rejects.toThrow(text);
    expect(sentOps(server())).toEqual(["messageSubmit"]);
  });

  it("creates a missing outgoing folder once and schedules again; other failures are thrown", async () => {
    await signInMail(server(), { prefs: PREFS });
    const later = mail({ scheduledSendAt: Date.UTC(2027, 0, 2, 3, 4, 5) });
    await sendEmail(later);
    expect(sentOps(server())).toEqual(["messageAppend", "mailboxCreate", "messageAppend"]);
    expect(sent("ann", "Outgoing")).toHaveLength(1);

    server().requests.length = 0;
    server().switches.opErrorText = { messageAppend: "quota exceeded" };
    await expect(sendEmail(later)).rejects.toThrow("quota exceeded");
    expect(sentOps(server())).toEqual(["messageAppend"]);
  });

  it("removes the draft and flags the answered or forwarded message afterwards", async () => {
    await signInMail(server(), { prefs: PREFS });
    const draftUID = await saveDraft(mail({ subject: "Draft" }));
    expect(sent("ann", "Drafts").map((m) => m.uid)).toEqual([draftUID]);
    const inbox = sent("ann", "INBOX");
    await sendEmail(
      mail({
        draftUID: String(draftUID),
        draftMailbox: "Drafts",
        markSource: { uid: String(inbox[0].uid), mailbox: "INBOX", flag: "Answered" },
      }),
    );
    await sendEmail(
      mail({ markSource: { uid: String(inbox[1].uid), mailbox: "INBOX", flag: "Redirected" } }),
    );
    expect(sent("ann", "Drafts")).toEqual([]);
    expect(inbox[0].flags).toContain("Answered");
    expect(inbox[1].flags).toContain("Redirected");
  });

  it("still answers true when removing the draft fails", async () => {
    await signInMail(server(), { prefs: PREFS });
    server().switches.opErrorText = { messageRemove: "permission denied" };
    await expect(sendEmail(mail({ draftUID: "9", draftMailbox: "Drafts" }))).resolves.toBe(true);
    expect(console.warn).toHaveBeenCalledWith(
      "[sendEmail] removing the draft failed:",
      expect.any(Error),
    );
  });
});

describe("drafts", () => {
  it("appends to the opened drafts folder, replacing the previous draft, unsigned and unencrypted", async () => {
    await signInMail(server(), { prefs: { ...PREFS, DraftsBox: "Work" } });
    server().mail.createFolder("ann", { path: "Work" });
    const first = await saveDraft(mail({ subject: "One" }));
    const second = await saveDraft(
      mail({ subject: "Two", draftUID: String(first), signMessage: true, encryptMessage: true }),
    );
    const appends = sentItems(server(), "messageAppend");
    expect(appends.map((a) => a.attrs)).toEqual([
      expect.objectContaining({ folder: "Work-MM-1", flags: "Draft,Seen", report: "uid" }),
      expect.objectContaining({ replacesUID: String(first) }),
    ]);
    expect(appends[0].attrs).not.toHaveProperty("replacesUID");
    expect(appends[1].children[0].attrs).toEqual({ charset: "utf-8" });
    const drafts = server().mail.account("ann").folders.get("Work")!.messages;
    expect(drafts.map((m) => [m.uid, m.headers.subject, m.flags])).toEqual([
      [second, "Two", ["Draft", "Seen"]],
    ]);
  });

  it("reads the UID from a messageAppend answer, and answers null without one or on error", async () => {
    await signInMail(server(), { prefs: PREFS });
    server().handlers.messageAppend = ({ id }) =>
      `<messageAppend id="${id}" UID="77"/><response id="${id}"/>`;
    expect(await saveDraft(mail({}))).toBe(77);
    server().handlers.messageAppend = ({ id }) => `<response id="${id}"/>`;
    expect(await saveDraft(mail({}))).toBeNull();
    delete server().handlers.messageAppend;
    server().switches.opErrorText = { messageAppend: "over quota" };
    expect(await saveDraft(mail({}))).toBeNull();
    expect(console.error).toHaveBeenCalledWith("[saveDraft] Error:", expect.any(Error));
  });
});

describe("header values", () => {
  it("carry no line breaks, so no header can be added through a name or an address", async () => {
    await signInMail(server(), { prefs: PREFS });
    const el = buildEmailXML(
      mail({
        to: ['"Bob\r\nBcc: x@evil.test" <bob@x.test>'],
        cc: ["eve@x.test\nBcc: y@evil.test"],
        fromEmail: "dan@x.test",
        fromRealName: "Dan\rX",
        inReplyTo: "<a@x.test>\r\nBcc: z@evil.test",
      }),
    );
    const texts = [...el.querySelectorAll("EMail > *:not(MIME)")].map((c) => [
      c.textContent,
      c.getAttribute("realName"),
    ]);
    expect(texts.flat().join("")).not.toMatch(/[\r\n]/);
    expect(texts).toContainEqual(["bob@x.test", "Bob  Bcc: x@evil.test"]);
    expect(texts).toContainEqual(["dan@x.test", "Dan X"]);
  });

  it("put a replied message's id into angle brackets when the reader handed it over bare", async () => {
    await signInMail(server(), { prefs: PREFS });
    const cases: [ComposerState["replyTo"], string, string][] = [
      [
        { messageId: "m2@x.test", references: "m1@x.test" },
        "<m2@x.test>",
        "<m1@x.test> <m2@x.test>",
      ],
      [{ messageId: " <m2@x.test> " }, "<m2@x.test>", "<m2@x.test>"],
      [
        { messageId: "m3@x.test", references: "<m1@x.test>  m2@x.test " },
        "<m3@x.test>",
        "<m1@x.test> <m2@x.test> <m3@x.test>",
      ],
    ];
    for (const [replyTo, inReplyTo, references] of cases) {
      const draft = await buildDraftData(state({ replyTo }));
      expect([draft.inReplyTo, draft.references]).toEqual([inReplyTo, references]);
    }
  });
});
