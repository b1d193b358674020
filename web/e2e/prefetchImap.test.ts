// @vitest-environment node
// The body prefetch of an external IMAP account's message in Chromium, over
// the program's real native commands (testing/native-harness) and Dovecot:
// body, header record (filled from the parsed message) and attachments stored
// under the account, and the tombstone of an expunged message.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { startDovecot } from "./dovecot";
import { launchChromium, startPageServer } from "./pageServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let accountId: string;
let uids: string[];

const ATTACHMENT = Buffer.from("Plain notes for the trip\n").toString("base64");
const withAttachment = [
  "From: Bob Stone <bob@example.test>",
  "to: Ann <ann@example.test>",
  "SUBJECT: Trip notes",
  "Message-ID: <trip@example.test>",
  "X-Tag: first",
  "X-Tag: second",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="b1"',
  "",
  "--b1",
  "Content-Type: text/plain",
  "",
  "See the notes.",
  "--b1",
  "Content-Type: text/plain",
  'Content-Disposition: attachment; filename="notes.txt"',
  "Content-Transfer-Encoding: base64",
  "",
  ATTACHMENT,
  "--b1--",
  "",
].join("\r\n");
const doomed =
  "From: bob@example.test\r\nTo: ann@example.test\r\nSubject: Soon gone\r\n\r\nSoon gone\r\n";

const folder = () => `__imap__/${accountId}/INBOX`;
const runBody = (uid: string) =>
  page.evaluate(
    ([f, u]) =>
      window.prefetchPage.mailPrefetch
        .runMailBody({
          kind: "mail_body",
          target: `${f}:${u}`,
          priority: 999,
          payload: { folder: f, uid: u },
          createdAt: 0,
          attempts: 0,
        })
        .then(
          () => "stored",
          // The bridge's errors come as plain texts.
          (err: unknown) => String(err instanceof Error ? err.message : err),
        ),
    [folder(), uid],
  );
const storedBody = (uid: string) =>
  page.evaluate(
    ([account, f, u]) =>
      window.prefetchPage.native.invoke<Record<string, unknown> | null>("offline_body_get", {
        accountId: account,
        folder: f,
        uid: u,
      }),
    [accountId, folder(), uid],
  );

beforeAll(async () => {
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  uids = await dovecot.append("ann", "ann-pass", "INBOX", [withAttachment, doomed]);
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  const context = await browser.newContext();
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/prefetch/index.html`);
  await page.waitForFunction(() => window.prefetchPage !== undefined, undefined, {
    timeout: 180000,
  });
  accountId = await page.evaluate(
    (port) =>
      window.prefetchPage.imapApi.addAccount({
        name: "Ann at the test server",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: port,
        username: "ann",
        password: "ann-pass",
      }),
    dovecot.port,
  );
  await page.evaluate(() =>
    window.prefetchPage.native.invoke("offline_set_current_user", { username: "ann" }),
  );
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await dovecot?.stop();
}, 30000);

describe("prefetching an IMAP message", { timeout: 90000 }, () => {
  it("stores body, canonical headers and attachments under the account", async () => {
    expect(await runBody(uids[0])).toBe("stored");
    const row = await storedBody(uids[0]);
    expect(String(row?.text)).toContain("See the notes.");
    const record = JSON.parse(String(row?.headers_json)) as {
      headers: Record<string, string>;
      attachments: Array<Record<string, string>>;
    };
    // The bridge sends no header list: the parsed fields fill the record.
    expect(Object.keys(record)).toEqual(["v", "attachments", "headers"]);
    expect(record.headers).toEqual({
      Subject: "Trip notes",
      From: "Bob Stone <bob@example.test>",
      To: "Ann <ann@example.test>",
    });
    expect(record.attachments).toEqual([
      expect.objectContaining({
        filename: "notes.txt",
        name: "notes.txt",
        type: "text/plain",
        contentType: "text/plain",
      }),
    ]);
    const partId = record.attachments[0].partId;
    expect(record.attachments[0].id).toBe(partId);
    const stored = await page.evaluate(
      ([account, f, u, p]) =>
        window.prefetchPage.native.invoke<{ data_b64: string } | null>("offline_attachment_get", {
          accountId: account,
          folder: f,
          uid: u,
          partId: p,
          includeData: true,
        }),
      [accountId, folder(), uids[0], partId],
    );
    expect(stored?.data_b64).toBe(ATTACHMENT);
  });

  it("leaves the IMAP tombstone for an expunged message and fails with the bridge's error", async () => {
    await page.evaluate(
      ([account, uid]) => window.prefetchPage.imapApi.deleteMessage(account, "INBOX", uid),
      [accountId, uids[1]],
    );
    const failure = await runBody(uids[1]);
    expect(failure).toMatch(/no such message|does not exist|not found|invalid uid|expunged/i);
    const row = await storedBody(uids[1]);
    expect(row).toMatchObject({ html: null, text: null });
    expect(row?.headers_json).toBe('{"tombstone":true,"reason":"imap-not-found","at":0}');
  });
});
