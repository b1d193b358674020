// @vitest-environment node
// The offline prefetch in Chromium over the program's real native store
// (testing/native-harness) and against the ZENRO test server: a server
// message's body, header record and attachments, the attachment URL's two
// forms, a vanished message, the quota sweep and the attachment text loop.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, ConsoleMessage, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, serverPathsPlugin, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
const logs: string[] = [];
const mimeUrls: string[] = [];

/** A one-page PDF whose page shows `text`. */
function drawPdf(text: string): string {
  const content = `BT /F1 24 Tf 72 700 Td (${text}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " +
      "/Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  out += offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("");
  return (
    out + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`
  );
}

const wrap = (b64: string) => b64.replace(/.{76}/g, "$&\r\n");
const PDF_B64 = Buffer.from(drawPdf("Quarterly zebra figures")).toString("base64");
const BIG = Buffer.alloc(4000, 7);

const withAttachments = [
  "From: Bob <bob@example.test>",
  "To: ann@example.test",
  "Subject: Figures",
  "Message-ID: <figures@example.test>",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="b1"',
  "",
  "--b1",
  "Content-Type: text/plain",
  "",
  "The figures are attached.",
  "--b1",
  "Content-Type: application/pdf",
  'Content-Disposition: attachment; filename="report.pdf"',
  "Content-Transfer-Encoding: base64",
  "",
  wrap(PDF_B64),
  "--b1",
  "Content-Type: application/octet-stream",
  'Content-Disposition: attachment; filename="big.bin"',
  "Content-Transfer-Encoding: base64",
  "",
  wrap(BIG.toString("base64")),
  "--b1--",
  "",
].join("\r\n");
const plain = (subject: string) =>
  `From: bob@example.test\r\nTo: ann@example.test\r\nSubject: ${subject}\r\n\r\n${subject}\r\n`;

const evaluate = <T>(fn: () => T | Promise<T>) => page.evaluate(fn);
const storedBody = (folder: string, uid: string) =>
  page.evaluate(
    ([f, u]) =>
      window.prefetchPage.native.invoke<Record<string, unknown> | null>("offline_body_get", {
        accountId: "__ovk__",
        folder: f,
        uid: u,
      }),
    [folder, uid],
  );
const hasAttachment = (uid: string, partId: string) =>
  page.evaluate(
    ([u, p]) => window.prefetchPage.store.attachmentHas("__ovk__", "INBOX", u, p),
    [uid, partId],
  );
const waitForLog = (text: string, timeout = 60000) =>
  expect.poll(() => logs.some((l) => l.includes(text)), { timeout }).toBe(true);
/** Well under the loop's minute of sleep, however loaded the machine. */
const PROMPTLY = 15000;

beforeAll(async () => {
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      {
        path: "INBOX",
        messages: [{ raw: withAttachments }, { raw: plain("Lunch") }, { raw: plain("Vanishing") }],
      },
      "Trash",
    ],
  });
  let origin: string;
  ({ vite, origin } = await startPageServer([
    engineFilesPlugin("/e2e/prefetch/"),
    serverPathsPlugin(zenro.url),
  ]));
  browser = await launchChromium();
  harness = await startNativeHarness();
  const context = await browser.newContext();
  await harness.installInto(context);
  page = await context.newPage();
  page.on("console", (message: ConsoleMessage) => logs.push(message.text()));
  page.on("request", (request) => {
    if (request.url().includes("/MIME/")) mimeUrls.push(new URL(request.url()).pathname);
  });
  await page.goto(`${origin}/e2e/prefetch/index.html`);
  await page.waitForFunction(() => window.prefetchPage !== undefined, undefined, {
    timeout: 180000,
  });
  await page.evaluate(() => window.prefetchPage.signIn(location.origin, "ann", "ann-pass"));
  await page.evaluate(() => {
    const { config } = window.prefetchPage.config;
    // 2 KiB: the PDF is below it, the 4000-byte part above.
    Object.assign(config, { enabled: true, verboseLog: true, attachmentCapMB: 2 / 1024 });
  });
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await zenro?.close();
}, 30000);

describe("prefetching a server message", { timeout: 90000 }, () => {
  it("stores its body, header record and attachments within the cap, and tells the page", async () => {
    await evaluate(async () => {
      const { scheduler } = window.prefetchPage;
      await scheduler.startScheduler();
      scheduler.enqueueJob({
        kind: "mail_body",
        target: "INBOX:1",
        priority: 999,
        payload: { folder: "INBOX", uid: "1" },
      });
    });
    await page.waitForFunction(
      () => window.prefetchPage.scheduler.stats.doneToday >= 1,
      undefined,
      {
        timeout: 60000,
      },
    );
    const row = await storedBody("INBOX", "1");
    expect(String(row?.text)).toContain("The figures are attached.");
    const headersJson = String(row?.headers_json);
    expect(headersJson.startsWith('{"v":2,"attachments":[')).toBe(true);
    const record = JSON.parse(headersJson) as {
      attachments: Array<{ partId: string; filename: string }>;
      messageId?: string;
    };
    expect(
      record.attachments.map((a: { partId: string; filename: string }) => [a.partId, a.filename]),
    ).toEqual([
      ["02", "report.pdf"],
      ["03", "big.bin"],
    ]);
    expect(record.messageId).toBe("<figures@example.test>");
    expect(await hasAttachment("1", "02")).toBe(true);
    expect(await hasAttachment("1", "03")).toBe(false);
    const pdf = await page.evaluate(() =>
      window.prefetchPage.native.invoke<{ data_b64: string; size: number }>(
        "offline_attachment_get",
        { accountId: "__ovk__", folder: "INBOX", uid: "1", partId: "02", includeData: true },
      ),
    );
    expect(pdf.data_b64).toBe(PDF_B64);
    expect(mimeUrls.filter((u) => u.includes("-02-B/"))).toEqual([
      expect.stringMatching(/\/MIME\/INBOX-MM-1\/1-02-B\/report\.pdf$/),
    ]);
    const events = await evaluate(() => window.prefetchPage.bodyCached);
    expect(events).toEqual([
      expect.objectContaining({ folder: "INBOX", uid: "1", attachments: record.attachments }),
    ]);
    await waitForLog(
      "[mail-prefetch] mail INBOX:1 DONE — atts total=2 succ=1 fail=0 skipHas=0 skipNoPart=0 skipSize=1 capMB=",
    );
  });

  it("fetches through the plain folder when the folder handle's URL fails, and reports the status when both fail", async () => {
    await page.route("**/MIME/INBOX-MM-1/**", (route) => route.fulfill({ status: 404, body: "" }));
    mimeUrls.length = 0;
    const job = (uid: string, partId: string, filename: string) => ({
      kind: "mail_attachment",
      target: `INBOX:${uid}:${partId}`,
      priority: 90,
      payload: {
        folder: "INBOX",
        uid,
        partId,
        filename,
        mime: "application/octet-stream",
        size: 4000,
      },
      createdAt: 0,
      attempts: 0,
    });
    const [big, missing] = [job("1", "03", "big.bin"), job("2", "02", "none.bin")];
    const outcome = await page.evaluate(
      async ([first, second]) => {
        const { runMailAttachment } = window.prefetchPage.mailPrefetch;
        await runMailAttachment(first);
        return runMailAttachment(second).then(
          () => "stored",
          (err: Error) => err.message,
        );
      },
      [big, missing],
    );
    await page.unroute("**/MIME/INBOX-MM-1/**");
    expect(await hasAttachment("1", "03")).toBe(true);
    expect(outcome).toBe("HTTP 404 fetching INBOX:2:02");
    expect(mimeUrls).toEqual([
      expect.stringMatching(/\/MIME\/INBOX-MM-1\/1-03-B\/big\.bin$/),
      expect.stringMatching(/\/MIME\/INBOX\/1-03-B\/big\.bin$/),
      expect.stringMatching(/\/MIME\/INBOX-MM-1\/2-02-B\/none\.bin$/),
      expect.stringMatching(/\/MIME\/INBOX\/2-02-B\/none\.bin$/),
    ]);
  });

  it("leaves a tombstone for a message the server no longer has and drops it from the desktop cache", async () => {
    await evaluate(() =>
      window.prefetchPage.desktopCache.cacheDesktopEmails("INBOX", [
        { uid: "2", subject: "Lunch", date: new Date(), flags: [] },
        { uid: "3", subject: "Vanishing", date: new Date(), flags: [] },
      ]),
    );
    const inbox = zenro.mail.account("ann").folders.get("INBOX")!;
    inbox.messages.splice(
      inbox.messages.findIndex((m: { uid: number }) => m.uid === 3),
      1,
    );
    zenro.switches.opErrorText = { folderRead: "Mailbox message is not found" };
    const failure = await evaluate(() =>
      window.prefetchPage.mailPrefetch
        .runMailBody({
          kind: "mail_body",
          target: "INBOX:3",
          priority: 1,
          payload: { folder: "INBOX", uid: "3" },
          createdAt: 0,
          attempts: 0,
        })
        .then(
          () => "stored",
          (err: Error) => err.message,
        ),
    );
    zenro.switches.opErrorText = {};
    expect(failure).toBe("Mailbox message is not found");
    const row = await storedBody("INBOX", "3");
    expect(row).toMatchObject({ html: null, text: null });
    expect(row?.headers_json).toBe('{"tombstone":true,"reason":"server-not-found","at":0}');
    const cached = await evaluate(() =>
      window.prefetchPage.desktopCache.getDesktopCachedEmails("INBOX").map((e) => String(e.uid)),
    );
    expect(cached).toEqual(["2"]);
  });
});

describe("the quota sweep over the native store", { timeout: 90000 }, () => {
  const bodyCount = () => evaluate(async () => (await window.prefetchPage.store.bodyStats()).count);

  it("frees exactly the overage from the least recently read bodies", async () => {
    await evaluate(async () => {
      const { store } = window.prefetchPage;
      const nextMs = async () => {
        const start = Date.now();
        while (Date.now() === start) await new Promise((r) => setTimeout(r, 1));
      };
      await store.bodyPut("__ovk__", "Quota", "reread", null, "x".repeat(5000), null, null);
      await nextMs();
      await store.bodyPut("__ovk__", "Quota", "unread", null, "y".repeat(5000), null, null);
      await nextMs();
      // Every other body is read after "unread" was stored.
      for (const [folder, uid] of [
        ["Quota", "reread"],
        ["INBOX", "1"],
        ["INBOX", "3"],
      ])
        await store.bodyGet("__ovk__", folder, uid);
    });
    const before = await bodyCount();
    const freed = await evaluate(async () => {
      const { config, inventorySnapshot, quota } = {
        config: window.prefetchPage.config.config,
        inventorySnapshot: window.prefetchPage.inventorySnapshot,
        quota: window.prefetchPage.quota,
      };
      const { totalBytes } = await inventorySnapshot();
      // One byte over.
      config.storageQuotaMB = (totalBytes - 1) / 1_048_576;
      return quota.sweepOnce();
    });
    await evaluate(() => {
      window.prefetchPage.config.config.storageQuotaMB = 5000;
    });
    expect(freed).toBe(5000);
    expect(await bodyCount()).toBe(before - 1);
    expect(await storedBody("Quota", "unread")).toBeNull();
    expect(await storedBody("Quota", "reread")).not.toBeNull();
  });

  it("keeps every body when attachments and files alone exceed the quota", async () => {
    const before = await bodyCount();
    const freed = await evaluate(() => {
      window.prefetchPage.config.config.storageQuotaMB = 1 / 1_048_576;
      return window.prefetchPage.quota.sweepOnce();
    });
    await evaluate(() => {
      window.prefetchPage.config.config.storageQuotaMB = 5000;
    });
    expect(freed).toBe(0);
    expect(await bodyCount()).toBe(before);
    expect(await hasAttachment("1", "02")).toBe(true);
    await waitForLog("attachments and files exceed the quota; bodies kept");
  });
});

describe("the attachment text loop over the native indexer", { timeout: 120000 }, () => {
  it("makes a stored PDF searchable and stops at once when asked", async () => {
    await evaluate(() => window.prefetchPage.extractorLoop.startExtractorLoop());
    await page.waitForFunction(
      () => window.prefetchPage.extractorLoop.extractionCounters.ok >= 1,
      undefined,
      { timeout: 60000 },
    );
    const hits = await evaluate(() =>
      window.prefetchPage.native.invoke<Array<Record<string, string>>>(
        "offline_attachment_text_search",
        { query: "zebra", limit: 10 },
      ),
    );
    expect(hits).toEqual([
      expect.objectContaining({ folder: "INBOX", uid: "1", part_id: "02", filename: "report.pdf" }),
    ]);
    // Nothing left to do: the loop sleeps for a minute, and the stop cuts it short.
    await expect
      .poll(() => evaluate(() => window.prefetchPage.extractorLoop.extractionCounters.pending))
      .toBe(0);
    await evaluate(() => window.prefetchPage.extractorLoop.stopExtractorLoop());
    await waitForLog("[attachmentText] extractor loop stopped", PROMPTLY);
  });

  it("keeps going after a batch fails for want of a current user", async () => {
    logs.length = 0;
    await evaluate(async () => {
      await window.prefetchPage.native.invoke("offline_clear_current_user");
      window.prefetchPage.extractorLoop.startExtractorLoop();
    });
    await waitForLog("[attachmentText] batch failed:");
    expect(logs.find((l) => l.includes("batch failed"))).toContain("no current user");
    await evaluate(() => window.prefetchPage.extractorLoop.stopExtractorLoop());
    await waitForLog("[attachmentText] extractor loop stopped", PROMPTLY);
    await evaluate(() =>
      window.prefetchPage.native.invoke("offline_set_current_user", { username: "ann" }),
    );
  });
});
