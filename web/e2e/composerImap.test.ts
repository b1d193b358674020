// @vitest-environment node
// The composer window sending from an external IMAP account in Chromium,
// through the program's real native commands to Dovecot and the recording
// SMTP peer: the draft saved into the account's Drafts, then the message
// with its attachment handed to the peer and the window closed.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, openTestPage, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { startSmtpPeer } from "./smtpPeer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

const SHOTS = new URL("../../build/reports/screenshots/composerImap/", import.meta.url).pathname;

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let smtp: Awaited<ReturnType<typeof startSmtpPeer>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let accountId: string;

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  smtp = await startSmtpPeer(dovecot.caFile, "ann", "ann-pass");
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/composerImap/"),
  ]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 1100, height: 800 },
    locale: "en-US",
    colorScheme: "light",
  });
  await harness.installInto(context);
  page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.dismiss());
  await openTestPage(page, `${origin}/e2e/composerImap/index.html`, "composerImapPage", []);
  page.setDefaultTimeout(60000);
  accountId = await page.evaluate(
    (ports) =>
      window.composerImapPage.addAccount({
        name: "Ann Example",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: ports.imap,
        smtp_host: "localhost",
        smtp_port: ports.smtp,
        username: "ann",
        password: "ann-pass",
      }),
    { imap: dovecot.port, smtp: smtp.port },
  );
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await smtp?.stop();
  await dovecot?.stop();
}, 30000);

describe("composer sending from an IMAP account", { timeout: 120000 }, () => {
  it("saves the draft into the account and sends through its SMTP server", async () => {
    await page.evaluate(
      (id) =>
        window.composerImapPage.open(id, {
          to: "Bob <bob@example.test>, ann@example.test",
          subject: "Harbour figures",
        }),
      accountId,
    );
    const composer = page.locator("[data-composer]");
    await composer.waitFor();
    expect(await composer.locator("select[data-field=from]").inputValue()).toBe(
      `imap:${accountId}`,
    );
    // The account's own address is not among the recipients.
    expect(await composer.locator("[data-field$=-to]").innerText()).not.toContain(
      "ann@example.test",
    );
    await composer.locator(".ProseMirror").click();
    await page.keyboard.type("The harbour figures are attached.");
    await composer.locator("[data-file-input]").setInputFiles({
      name: "harbour.csv",
      mimeType: "text/csv",
      buffer: Buffer.from("pier,boats\nnorth,12\n"),
    });
    await composer.locator("[data-attachments]").getByText("harbour.csv").waitFor();

    await composer.locator("[data-button=saveDraft]").click();
    await composer.locator("[data-draft-status=saved]").waitFor();
    await page.screenshot({ path: `${SHOTS}imap-window.png` });
    const drafts = await dovecot.messages("ann", "ann-pass", "Drafts");
    expect(drafts.map((m) => m.subject)).toEqual(["Harbour figures"]);

    await composer.locator("[data-button=send]").click();
    await expect.poll(() => page.evaluate(() => window.composerImapPage.count())).toBe(0);
    const [received] = smtp.received();
    expect(received.recipients).toEqual(["bob@example.test"]);
    expect(received.data).toContain("Subject: Harbour figures");
    expect(received.data).toContain("The harbour figures are attached.");
    expect(received.data).toMatch(/Content-Disposition: attachment; filename="?harbour.csv/);
    expect(received.data).toMatch(/pier,boats\r?\nnorth,12/);
  });
});
