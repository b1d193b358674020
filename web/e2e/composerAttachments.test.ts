// @vitest-environment node
// The composer's attachments in Chromium: the chips and both pickers against
// the test server in a plain browser (staging in IndexedDB, opening through
// object URLs), and, through the program's real native commands
// (testing/native-harness), staging in the native blob cache, the IMAP send
// list against a private Dovecot, and opening with the configured program.
import {
  chmodSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, openTestPage, serverPathsPlugin, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import type { ComposerAttachment } from "../src/mail/compose/registry";

const SHOTS = new URL("../../build/reports/screenshots/composerAttachments/", import.meta.url)
  .pathname;
const PAGE = "/e2e/composerAttachments/";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let plain: Page;
let desktop: Page;
let accountId: string;
let imapUid: string;
const recordDir = mkdtempSync(join(tmpdir(), "norva-opened-"));
const consoleLines: string[] = [];

const imapMessage = [
  "From: Bob <bob@example.test>",
  "To: Ann <ann@example.test>",
  "Subject: Figures from the account",
  "Date: Thu, 01 Jan 2026 09:00:00 +0000",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="xx"',
  "",
  "--xx",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "See the sheet.",
  "--xx",
  'Content-Type: text/csv; name="sheet.csv"',
  'Content-Disposition: attachment; filename="sheet.csv"',
  "Content-Transfer-Encoding: base64",
  "",
  Buffer.from("a,b\r\n1,2\r\n").toString("base64"),
  "--xx--",
  "",
].join("\r\n");

async function openPage(context: BrowserContext, origin: string): Promise<Page> {
  const page = await context.newPage();
  await openTestPage(page, `${origin}${PAGE}index.html`, "composerPage", consoleLines);
  page.setDefaultTimeout(20000);
  await page.evaluate(() => window.composerPage.signIn("ann", "ann-pass"));
  return page;
}

beforeAll(async () => {
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      { path: "INBOX", messages: [{ eml: "welcome.eml" }, { eml: "report.eml" }] },
      "Drafts",
      { path: "Sent Items", messages: [{ eml: "lunch.eml" }] },
      { path: "Bulk", generated: 250 },
    ],
  });
  zenro.files.put("ann", "/docs/Quarterly financial statement 2025.docx", Buffer.from("docx"));
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  [imapUid] = await dovecot.append("ann", "ann-pass", "INBOX", [imapMessage]);
  const stub = join(recordDir, "bin");
  mkdirSync(stub);
  writeFileSync(
    join(stub, "norva-test-viewer"),
    `#!/bin/sh\ncp "$1" "${recordDir}/$(basename "$1")"\n`,
  );
  chmodSync(join(stub, "norva-test-viewer"), 0o755);
  harness = await startNativeHarness({
    env: { SSL_CERT_FILE: dovecot.caFile, PATH: `${stub}:${process.env.PATH ?? ""}` },
  });
  let origin: string;
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin(PAGE),
    serverPathsPlugin(zenro.url),
  ]));
  browser = await launchChromium();
  const viewport = { viewport: { width: 900, height: 700 }, locale: "en-US" };
  // The first page compiles the app in Vite; the second finds it ready.
  plain = await openPage(await browser.newContext(viewport), origin);
  const desktopContext = await browser.newContext(viewport);
  await harness.installInto(desktopContext);
  desktop = await openPage(desktopContext, origin);
  accountId = await desktop.evaluate(
    (port) =>
      window.composerPage.imapApi.addAccount({
        name: "Ann at Dovecot",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: port,
        username: "ann",
        password: "ann-pass",
      }),
    dovecot.port,
  );
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await dovecot?.stop();
  await zenro?.close();
}, 30000);

const shot = async (page: Page, name: string) => {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: `${SHOTS}${name}.png` });
};
const texts = async (page: Page, selector: string) =>
  (await page.locator(selector).allTextContents()).map((t) => t.trim());
const fileGets = () =>
  zenro.requests
    .filter((r) => r.method === "GET" && /\/(MIME|DOWNLOAD)\//.test(r.path))
    .map((r) => r.path.replace(/^\/Session\/[^/]+\//, ""));
const decode = (base64: string) => Buffer.from(base64, "base64").toString().replace(/\r\n/g, "\n");

describe("composer attachments in a plain browser", { timeout: 120000 }, () => {
  it("shows the chips of every entry shape", async () => {
    const entries: ComposerAttachment[] = [
      {
        name: "Quarterly financial statement 2025.docx",
        size: 48_213,
        type: "",
        serverPath: "/docs/x.docx",
      },
      {
        name: "Quarterly financial statement 2025.docx",
        size: 48_213,
        type: "",
        serverPath: "/docs/x.docx",
      },
      { name: "holiday-photo.jpg", size: 3_500_000, type: "image/jpeg", uploadProgress: 40 },
      { name: "broken.pdf", size: 10, type: "", error: "Upload failed: 500 Internal Server Error" },
      {
        name: "Report.eml",
        size: 900,
        type: "message/rfc822",
        mailbox: "INBOX",
        uid: "2",
        isCompleteMessage: true,
      },
    ];
    await plain.evaluate((list) => window.composerPage.show("chips", list), entries);
    await plain.waitForSelector(".attachment-item");
    expect(await texts(plain, ".attachment-name")).toEqual([
      "Quarterly financial statement 2025.docx",
      "Quarterly financia….docx",
      "holiday-photo.jpg",
      "broken.pdf",
      "Report.eml",
    ]);
    expect(await texts(plain, ".attachment-size")).toEqual(["47.1 KB", "47.1 KB", "900 B"]);
    await shot(plain, "chips");
  });

  it("picks files from the storage: navigation, selection and the confirmed list", async () => {
    await plain.evaluate(() => window.composerPage.show("files"));
    await plain.waitForSelector(".picker-row");
    expect(await plain.textContent(".picker-title")).toContain("Attach from file storage");
    expect(await plain.isDisabled(".picker-up")).toBe(true);
    await shot(plain, "files-root");
    await plain.click(".picker-row[data-path='/docs']");
    await plain.waitForSelector(".picker-row[data-path='/docs/report.txt']");
    expect(await texts(plain, ".picker-breadcrumb button")).toEqual(["Files", "docs"]);
    await plain.click(".picker-row[data-path='/docs/report.txt']");
    await plain.click(".picker-row[data-path='/docs/Quarterly financial statement 2025.docx']");
    expect(await plain.textContent(".picker-footer")).toBe("2 files selected");
    await shot(plain, "files-selected");
    await plain.click(".picker-up");
    await plain.waitForSelector(".picker-row[data-path='/Music']");
    await plain.click(".picker-row[data-path='/Music']");
    await plain.waitForSelector(".picker-empty");
    expect(await plain.textContent(".picker-empty")).toContain("This folder is empty");
    await plain.click(".picker-confirm");
    expect(await plain.evaluate(() => window.composerPage.picked())).toEqual([
      { name: "report.txt", path: "/docs/report.txt", size: 6, isDirectory: false },
      {
        name: "Quarterly financial statement 2025.docx",
        path: "/docs/Quarterly financial statement 2025.docx",
        size: 4,
        isDirectory: false,
      },
    ]);
  });

  it("picks a folder, and offers to try again after a failed listing", async () => {
    await plain.evaluate(() => window.composerPage.show("folders"));
    await plain.waitForSelector(".picker-row");
    expect(await plain.textContent(".picker-title")).toContain("Select a folder");
    expect(await texts(plain, ".picker-row")).not.toContain("f.txt");
    await plain.click(".picker-row[data-path='/Music']");
    await plain.waitForSelector(".picker-empty");
    expect(await plain.textContent(".picker-empty")).toContain(
      "No sub-folders here — pick this folder or navigate up.",
    );
    expect(await plain.textContent(".picker-footer")).toBe("Selected: /Music");
    await shot(plain, "folders-empty");

    zenro.handlers.fileList = ({ id }) => `<response id="${id}" errorText="storage unavailable"/>`;
    await plain.click(".picker-refresh");
    await plain.waitForSelector(".picker-retry");
    expect(await plain.textContent(".picker-error")).toContain("storage unavailable");
    expect(await plain.textContent(".picker-retry")).toContain("Try again");
    await shot(plain, "folders-failed");
    delete zenro.handlers.fileList;
    await plain.click(".picker-retry");
    await plain.waitForSelector(".picker-empty");
    await plain.click(".picker-confirm");
    expect(await plain.evaluate(() => window.composerPage.picked())).toEqual([
      { name: "Music", path: "/Music", size: 0, isDirectory: true },
    ]);
  });

  it("picks messages: the inbox first, 200 per folder, selections per folder and UID", async () => {
    zenro.requests.length = 0;
    await plain.evaluate(() => window.composerPage.show("emails"));
    await plain.waitForSelector(".picker-email");
    expect(await texts(plain, ".picker-subject")).toContain("Quarterly report");
    expect(await texts(plain, ".picker-sender")).toContain("Bob Second");
    await plain.click(".picker-email[data-uid='1']");
    await shot(plain, "emails-inbox");
    await plain.click(".picker-folder[data-path='Sent Items']");
    await plain.waitForSelector(".picker-email[data-uid='1'] .picker-subject:text('Lunch')");
    // UID 1 of another folder is another message.
    expect(await plain.locator(".picker-email .lucide-check").count()).toBe(0);
    await plain.click(".picker-email[data-uid='1']");
    await plain.click(".picker-folder[data-path='Bulk']");
    await plain.waitForFunction(() => document.querySelectorAll(".picker-email").length === 200);
    const bulkUids = await plain
      .locator(".picker-email")
      .evaluateAll((rows) => rows.slice(0, 2).map((r) => r.getAttribute("data-uid")!));
    for (const uid of [...bulkUids, bulkUids[1]])
      await plain.click(`.picker-email[data-uid='${uid}']`);
    expect(await plain.textContent(".picker-count")).toBe("3 email(s) selected ");
    expect(await plain.textContent(".picker-confirm")).toBe(" Attach Selected (3) ");
    await shot(plain, "emails-bulk");
    const browses = zenro.syncBodies().filter((b) => b.includes("folderBrowse"));
    expect(browses.at(-1)).toMatch(/from="0" till="199"/);
    await plain.click(".picker-confirm");
    const picked = (await plain.evaluate(() => window.composerPage.picked())) as Array<{
      folder: string;
      uid: string;
      subject: string;
    }>;
    expect(picked.map((p) => [p.folder, p.uid])).toEqual([
      ["INBOX", "1"],
      ["Sent Items", "1"],
      ["Bulk", bulkUids[0]],
    ]);
    expect(picked[0].subject).toBe("Welcome aboard");
  });

  it("stages clipboard bytes in the norvaClipboard database and opens files from object URLs", async () => {
    await plain.evaluate(() => window.composerPage.runCleanups().catch(() => undefined));
    const staged = await plain.evaluate(async () => {
      const { attachments } = window.composerPage;
      attachments.copyAttachments([
        { filename: "report.txt", type: "text/plain", size: 6, serverPath: "/docs/report.txt" },
      ]);
      const [entry] = await attachments.pasteAttachments();
      return {
        key: entry.stagedKey!,
        bytes: await attachments.readStagedBlob(entry.stagedKey!),
        db: await window.composerPage.stagingDatabaseExists(),
      };
    });
    expect(staged.key).toMatch(/^clip_\d+_\d+$/);
    expect(decode(staged.bytes)).toBe("report");
    expect(staged.db).toBe(true);

    const popup = plain.waitForEvent("popup");
    await plain.evaluate(
      (key) =>
        window.composerPage.attachments.openComposerAttachment(
          { name: "report.txt", size: 6, type: "text/plain", stagedKey: key },
          () => {},
        ),
      staged.key,
    );
    const opened = await popup;
    expect(opened.url()).toMatch(/^blob:/);
    await opened.waitForLoadState();
    expect(await opened.textContent("body")).toBe("report");
    await opened.close();
  });
});

describe("composer attachments in the desktop program", { timeout: 120000 }, () => {
  it("stages clipboard bytes in the native blob cache; a file the server refuses is dropped", async () => {
    zenro.requests.length = 0;
    const result = await desktop.evaluate(
      async ([account, uid]) => {
        const { attachments, native } = window.composerPage;
        attachments.copyAttachments([
          { filename: "report.txt", type: "text/plain", size: 6, serverPath: "/docs/report.txt" },
          { filename: "gone.txt", type: "text/plain", size: 6, serverPath: "/docs/gone.txt" },
          {
            filename: "q4.csv",
            type: "text/csv",
            size: 18,
            mailbox: "INBOX",
            uid: "2",
            partId: "02",
          },
          {
            filename: "sheet.csv",
            type: "text/csv",
            size: 9,
            mailbox: `__imap__/${account}/INBOX`,
            uid,
            partId: "2",
          },
        ]);
        const pasted = await attachments.pasteAttachments();
        const bytes = [];
        for (const p of pasted) {
          bytes.push({
            name: p.name,
            exists: await native.invoke<boolean>("blob_exists", { key: p.stagedKey }),
            data: await native.invoke<string>("blob_read", { key: p.stagedKey }),
          });
        }
        return { bytes, db: await window.composerPage.stagingDatabaseExists() };
      },
      [accountId, imapUid],
    );
    expect(result.bytes.map((b) => [b.name, b.exists, decode(b.data)])).toEqual([
      ["report.txt", true, "report"],
      ["q4.csv", true, "month,total\noct,12\n"],
      ["sheet.csv", true, "a,b\n1,2\n"],
    ]);
    expect(result.db).toBe(false);
    // Staging runs side by side: the order of the downloads is free.
    expect(fileGets().sort()).toEqual([
      "DOWNLOAD/docs/gone.txt",
      "DOWNLOAD/docs/report.txt",
      "MIME/INBOX-MM-1/2-02-B/q4.csv",
    ]);
  });

  it("gathers an IMAP send: account parts and messages by the batch and raw commands, the rest from the server", async () => {
    const out = await desktop.evaluate(
      ([account, uid]) =>
        window.composerPage.attachments.collectImapAttachments([
          { name: "q4.csv", size: 18, type: "text/csv", mailbox: "INBOX", uid: "2", partId: "02" },
          { name: "report.txt", size: 6, type: "", serverPath: "/docs/report.txt" },
          {
            name: "sheet.csv",
            size: 9,
            type: "text/csv",
            mailbox: `__imap__/${account}/INBOX`,
            uid,
            partId: "2",
          },
          {
            name: "Figures.eml",
            size: 1,
            type: "message/rfc822",
            mailbox: `__imap__/${account}/INBOX`,
            uid,
            isCompleteMessage: true,
          },
        ]),
      [accountId, imapUid],
    );
    expect(out.map((a) => [a.filename, a.content_type])).toEqual([
      ["Figures.eml", "message/rfc822"],
      ["sheet.csv", "text/csv"],
      ["report.txt", "application/octet-stream"],
      ["q4.csv", "text/csv"],
    ]);
    expect(decode(out[0].data_base64)).toContain("Subject: Figures from the account");
    expect(decode(out[1].data_base64)).toBe("a,b\n1,2\n");
    expect(decode(out[2].data_base64)).toBe("report");
    expect(decode(out[3].data_base64)).toBe("month,total\noct,12\n");
  });

  it("opens staged, local and server attachments with the configured program", async () => {
    await desktop.evaluate(() => {
      window.composerPage.setDesktopSettings({
        defaultFileHandler: "custom",
        customDefaultPath: "norva-test-viewer",
      });
    });
    await desktop.evaluate(async () => {
      const { attachments } = window.composerPage;
      const key = await attachments.stageBytes(btoa("staged text"));
      await attachments.openComposerAttachment(
        { name: "staged.txt", size: 11, type: "", stagedKey: key },
        () => {},
      );
      const file = new File(["local text"], "local.txt");
      await attachments.openComposerAttachment(
        { name: "local.txt", size: 10, type: "", file },
        () => {},
      );
      await attachments.openComposerAttachment(
        { name: "q4.csv", size: 18, type: "text/csv", mailbox: "INBOX", uid: "2", partId: "02" },
        () => {},
      );
    });
    const recorded = () =>
      readdirSync(recordDir)
        .filter((n) => n !== "bin")
        .sort();
    for (let i = 0; i < 400 && recorded().length < 3; i++)
      await new Promise((resolve) => setTimeout(resolve, 25));
    expect(recorded()).toEqual(["local.txt", "q4.csv", "staged.txt"]);
    expect(readFileSync(join(recordDir, "staged.txt"), "utf8")).toBe("staged text");
    expect(readFileSync(join(recordDir, "local.txt"), "utf8")).toBe("local text");
    expect(readFileSync(join(recordDir, "q4.csv"), "utf8").replace(/\r\n/g, "\n")).toBe(
      "month,total\noct,12\n",
    );
  });
});
