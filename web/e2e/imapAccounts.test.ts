// @vitest-environment node
// The external accounts API in Chromium through the program's real native
// commands, against a private Dovecot: an account added, then its messages
// listed, searched, read and a part fetched, each answer checked against
// what was put into the server.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let accountId: string;
let uids: string[];

const ATTACHMENT = Buffer.from(Array.from({ length: 256 }, (_, i) => i));

const message = (subject: string, from: string, date: string, body: string) =>
  [
    `From: ${from}`,
    "To: Ann <ann@example.test>",
    `Subject: ${subject}`,
    `Date: ${date}`,
    "Content-Type: text/plain; charset=utf-8",
    "",
    body,
    "",
  ].join("\r\n");

const withAttachment = [
  "From: Jane Roe <jane@example.test>",
  "To: Ann <ann@example.test>",
  "Subject: Quarterly invoice",
  "Date: Wed, 02 Dec 2026 09:30:00 +0100",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="b1"',
  "",
  "--b1",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "The invoice for the quarter is attached.",
  "--b1",
  'Content-Type: application/octet-stream; name="table.bin"',
  'Content-Disposition: attachment; filename="table.bin"',
  "Content-Transfer-Encoding: base64",
  "",
  ATTACHMENT.toString("base64"),
  "--b1--",
  "",
].join("\r\n");

beforeAll(async () => {
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  uids = await dovecot.append("ann", "ann-pass", "INBOX", [
    message(
      "=?UTF-8?Q?Caf=C3=A9_on_Friday?=",
      "Bob <bob@example.test>",
      "Tue, 01 Dec 2026 10:00:00 +0100",
      "Lunch at noon?",
    ),
    withAttachment,
    message(
      "Weekly notes",
      "Carol <carol@example.test>",
      "Thu, 03 Dec 2026 08:00:00 +0100",
      "Nothing about money this week.",
    ),
  ]);
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  const context = await browser.newContext();
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/imapAccounts/index.html`);
  await page.waitForFunction(() => window.norvaImap !== undefined);
  accountId = await page.evaluate(
    (port) =>
      window.norvaImap.addAccount({
        name: "Ann at the test server",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: port,
        username: "ann",
        password: "ann-pass",
      }),
    dovecot.port,
  );
}, 120000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await dovecot?.stop();
}, 30000);

describe("external IMAP accounts in Chromium against Dovecot", { timeout: 60000 }, () => {
  it("lists the added account without its password", async () => {
    const accounts = await page.evaluate(() => window.norvaImap.listAccounts());
    expect(accounts).toEqual([
      expect.objectContaining({
        id: accountId,
        name: "Ann at the test server",
        account_type: "standard",
        imap_host: "localhost",
        imap_port: dovecot.port,
        username: "ann",
        has_password: true,
      }),
    ]);
    expect(accounts[0]).not.toHaveProperty("password");
  });

  it("lists the mailbox's messages as Dovecot holds them, newest first", async () => {
    const listed = await page.evaluate(
      (id) => window.norvaImap.getMessages(id, "INBOX"),
      accountId,
    );
    expect(listed.map((m) => [m.uid, m.subject, m.from[0]?.email, m.has_attachments])).toEqual([
      [uids[2], "Weekly notes", "carol@example.test", false],
      [uids[1], "Quarterly invoice", "jane@example.test", true],
      [uids[0], "Café on Friday", "bob@example.test", false],
    ]);
    expect(listed.every((m) => m.mailbox === "INBOX")).toBe(true);
  });

  it("searches the account and one mailbox", async () => {
    const found = await page.evaluate(
      async (id) => [
        await window.norvaImap.searchMessages(id, "invoice"),
        await window.norvaImap.searchMessages(id, "invoice", "INBOX", "subject"),
        await window.norvaImap.searchMessages(id, "nobody writes this"),
      ],
      accountId,
    );
    expect(found.map((list) => list.map((m) => m.uid))).toEqual([[uids[1]], [uids[1]], []]);
  });

  it("reads a message and fetches its attachment byte for byte", async () => {
    const read = await page.evaluate(
      (args) => window.norvaImap.getMessage(args.id, "INBOX", args.uid),
      { id: accountId, uid: uids[1] },
    );
    expect(read).toMatchObject({
      uid: uids[1],
      mailbox: "INBOX",
      subject: "Quarterly invoice",
      from: [{ name: "Jane Roe", email: "jane@example.test" }],
      to: [{ name: "Ann", email: "ann@example.test" }],
    });
    expect(read.text_body).toContain("The invoice for the quarter is attached.");
    expect(read.attachments).toEqual([
      expect.objectContaining({ filename: "table.bin", size: ATTACHMENT.length }),
    ]);

    const partId = read.attachments[0].id;
    const [one, batch] = await page.evaluate(
      async (args) => [
        await window.norvaImap.getAttachmentBase64(args.id, "INBOX", args.uid, args.partId),
        await window.norvaImap.getAttachmentsBatch(args.id, "INBOX", args.uid, [args.partId]),
      ],
      { id: accountId, uid: uids[1], partId },
    );
    expect(Buffer.from(one.data_base64, "base64")).toEqual(ATTACHMENT);
    expect(one.size).toBe(ATTACHMENT.length);
    expect(batch).toEqual({ attachments: [{ part_id: partId, ...one }] });
  });

  it("rejects with the native side's error text, unchanged", async () => {
    const texts = await page.evaluate(async (id) => {
      const api = window.norvaImap;
      // Native calls reject with the plain error text.
      const text = (run: () => Promise<unknown>) =>
        run().then(
          () => "resolved",
          (e: unknown) => e,
        );
      return [
        await text(() => api.getMessages("no-such-account", "INBOX")),
        await text(() => api.getMessage(id, "INBOX", "9999")),
        await text(() => api.getAttachmentsBatch(id, "INBOX", "x1", ["1"])),
      ];
    }, accountId);
    expect(texts).toEqual([
      "account not found",
      "UID 9999 not found",
      "uid `x1` is not a message number",
    ]);
  });

  it("passes a refused login on as the native side words it, and removes the account", async () => {
    const [refused, left] = await page.evaluate(
      async (args) => {
        const api = window.norvaImap;
        const wrong = await api.addAccount({
          email: "ann@example.test",
          imap_host: "localhost",
          imap_port: args.port,
          username: "ann",
          password: "not-ann-pass",
        });
        const failed = await api.getMessage(wrong, "INBOX", args.uid).then(
          () => "resolved",
          (e: unknown) => e,
        );
        await api.removeAccount(wrong);
        return [failed, (await api.listAccounts()).map((a) => a.id)];
      },
      { port: dovecot.port, uid: uids[0] },
    );
    expect(refused).toBe("IMAP login: no response: [AUTHENTICATIONFAILED] Authentication failed.");
    expect(left).toEqual([accountId]);
  });
});
