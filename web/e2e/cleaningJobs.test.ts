// @vitest-environment node
// Cleaning jobs in Chromium: the panel over a fake IMAP account (editor
// defaults and checks, the source list, the switch, preview and apply,
// delete), then a job run for real through the program's IMAP commands
// against Dovecot. Screenshots under build/reports/screenshots/cleaningJobs/.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/cleaningJobs/", import.meta.url).pathname;

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let origin: string;

const summary = (uid: number, name: string, subject: string) => ({
  uid: String(uid),
  mailbox: "INBOX",
  subject,
  from: [{ name, email: `${name.split(" ")[0].toLowerCase()}@example.test` }],
  to: [],
  cc: [],
  date: "2026-12-10T10:00:00Z",
  flags: [],
  size: 1000,
  has_attachments: false,
  preview: "",
});

const FAKE = {
  mailboxes: [
    { path: "INBOX", mailbox_type: "inbox" },
    { path: "Archive", mailbox_type: "archive" },
    { path: "Lists", mailbox_type: "" },
    { path: "Trash", mailbox_type: "trash" },
    { path: "Junk", mailbox_type: "junk" },
    { path: "Sent", mailbox_type: "sent" },
  ],
  messages: {
    INBOX: [
      summary(1, "Weekly Newsletter", "This week"),
      summary(2, "Bob Second", "Lunch?"),
      summary(3, "Shop newsletter", "Sale"),
    ],
  },
};

const message = (i: number, from: string) =>
  [
    `From: ${from}`,
    "To: Ann <ann@example.test>",
    `Subject: Message ${i}`,
    `Date: Tue, ${String(i).padStart(2, "0")} Dec 2026 10:00:00 +0100`,
    `Message-ID: <m${i}@example.test>`,
    "",
    `Body ${i}.`,
    "",
  ].join("\r\n");

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  zenro = await startZenroServer();
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/cleaningJobs/"),
  ]));
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 900, height: 900 } });
  await harness.installInto(context);
  // The first load compiles the page: once, with room for a busy machine.
  const warm = await context.newPage();
  await warm.goto(`${origin}/e2e/cleaningJobs/index.html`, { timeout: 170000 });
  await warm.waitForSelector("body[data-ready]", { state: "attached", timeout: 170000 });
  await warm.close();
}, 180000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await zenro?.close();
  await dovecot?.stop();
}, 30000);

/** The panel of ann, who has no jobs yet. */
async function openPanel(fake?: typeof FAKE): Promise<Page> {
  (zenro.users.get("ann") as unknown as { prefs?: Record<string, string> }).prefs = {};
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  await page.goto(`${origin}/e2e/cleaningJobs/index.html`);
  await page.waitForSelector("body[data-ready]", { state: "attached" });
  await page.evaluate(() => localStorage.clear());
  await page.evaluate(([url, f]) => window.cleaningPage.open(url, "ann", "ann-pass", f), [
    zenro.url,
    fake,
  ] as const);
  await page.waitForSelector("[data-section=cleaning-jobs]");
  return page;
}

const shot = (page: Page, name: string) =>
  page.screenshot({ path: `${SHOTS}${name}.png`, fullPage: true });

describe("the cleaning-jobs panel", { timeout: 120000 }, () => {
  it("checks a new job in order, saves it, previews and applies a run, and deletes it", async () => {
    const page = await openPanel(FAKE);
    const ann = zenro.users.get("ann") as unknown as { prefs?: Record<string, string> };
    try {
      await page.click("[data-action=add]");
      await page.waitForSelector("[data-source=INBOX]");
      expect(await page.inputValue("[data-field=account]")).toBe("acc-1");
      expect(await page.isChecked("[data-source=INBOX]")).toBe(true);
      expect(await page.isChecked("[data-match-field=from]")).toBe(true);
      expect(await page.isChecked("[data-field=enabled]")).toBe(true);
      expect(await page.inputValue("[data-field=lookback]")).toBe("20");
      const sources = await page
        .locator("[data-source]")
        .evaluateAll((els) => els.map((el) => el.getAttribute("data-source")));
      expect(sources).toEqual(["INBOX", "Archive", "Lists"]);
      expect(await page.textContent("[data-field=fields]")).toContain("Body (text + html) · slow");
      await shot(page, "editor");

      const error = () => page.textContent("[data-error]").then((t) => t?.trim());
      await page.click("[data-action=save]");
      expect(await error()).toBe("Name is required.");
      await page.fill("[data-field=name]", "Newsletters → Archive");
      await page.click("[data-action=save]");
      expect(await error()).toBe("Pick a target folder.");
      await page.selectOption("[data-field=target]", "Archive");
      await page.uncheck("[data-source=INBOX]");
      await page.click("[data-action=save]");
      expect(await error()).toBe("Pick at least one source folder.");
      await page.check("[data-source=INBOX]");
      await page.click("[data-action=save]");
      expect(await error()).toBe(
        "Add keywords (with selected fields) or a predicate — empty jobs are blocked.",
      );
      await shot(page, "editor-check");
      await page.fill("[data-field=keywords]", "newsletter");
      await page.click("[data-action=save]");
      await page.waitForSelector("[data-job]");
      const stored = () => ann.prefs?.QuarnCleaningJobs?.replaceAll("&quot;", '"');
      expect(stored()).toContain('"keywords":["newsletter"]');

      const toggle = page.locator("[data-action=toggle]");
      expect(await toggle.getAttribute("title")).toBe("Click to disable");
      await toggle.click();
      await expect.poll(() => toggle.getAttribute("title")).toBe("Click to enable");
      expect(stored()).toContain('"enabled":false');

      await page.click("[data-action=run]");
      await page.waitForSelector("[data-preview]");
      expect(await page.textContent("[data-total]")).toBe("Matches: 2");
      expect(await page.locator("[data-sample] li").count()).toBe(2);
      await shot(page, "preview");
      await page.click("[data-action=apply]");
      await page.waitForSelector("[data-moved]");
      expect((await page.textContent("[data-moved]"))?.trim()).toBe("Moved: 2");
      const calls = await page.evaluate(() => window.cleaningPage.calls);
      expect(calls.filter((c) => c[0] === "move")).toEqual([
        ["move", "acc-1", "INBOX", ["1", "3"], "Archive"],
      ]);
      expect(calls[0]).toEqual([
        "search",
        expect.stringMatching(/^SINCE \d\d-\w{3}-\d{4}$/),
        "INBOX",
      ]);
      await shot(page, "list");

      await page.click("[data-action=delete]");
      await page.waitForSelector(".app-confirm");
      expect(await page.textContent(".app-confirm__message")).toBe(
        'Delete cleaning job "Newsletters → Archive"? This does not affect any mail.',
      );
      await page.click(".app-confirm__ok");
      await expect.poll(() => page.locator("[data-job]").count()).toBe(0);
    } finally {
      await page.close();
    }
  });

  it("moves exactly the matching mail of a Dovecot account, once", async () => {
    const raws = Array.from({ length: 10 }, (_, i) =>
      message(
        i + 1,
        [2, 5, 9].includes(i + 1)
          ? "Weekly Newsletter <news@example.test>"
          : "Bob <bob@example.test>",
      ),
    );
    await dovecot.append("ann", "ann-pass", "INBOX", raws);
    await dovecot.createMailbox("ann", "ann-pass", "Archive");
    const page = await openPanel();
    try {
      await page.evaluate(
        (port) =>
          window.cleaningPage.imapApi.addAccount({
            name: "Ann at Dovecot",
            email: "ann@example.test",
            imap_host: "localhost",
            imap_port: port,
            username: "ann",
            password: "ann-pass",
          }),
        dovecot.port,
      );
      // The panel asks for the accounts when it opens: open it again.
      await page.evaluate((url) => window.cleaningPage.open(url, "ann", "ann-pass"), zenro.url);
      await page.click("[data-action=add]");
      await page.waitForSelector("[data-source=INBOX]");
      await page.fill("[data-field=name]", "News");
      await page.selectOption("[data-field=target]", "Archive");
      await page.fill("[data-field=keywords]", "newsletter");
      await page.fill("[data-field=lookback]", "3650");
      await page.click("[data-action=save]");
      await page.waitForSelector("[data-job]");

      await page.click("[data-action=run]");
      await page.waitForSelector("[data-preview]");
      expect(await page.textContent("[data-total]")).toBe("Matches: 3");
      await page.click("[data-action=apply]");
      await page.waitForSelector("[data-moved]");
      expect((await page.textContent("[data-moved]"))?.trim()).toBe("Moved: 3");
      const archived = await dovecot.messages("ann", "ann-pass", "Archive");
      expect(archived.map((m) => m.subject)).toEqual(["Message 2", "Message 5", "Message 9"]);
      expect(await dovecot.messages("ann", "ann-pass", "INBOX")).toHaveLength(7);
      await shot(page, "dovecot-moved");

      await page.click("[data-action=run]");
      await expect.poll(() => page.textContent("[data-total]")).toBe("Matches: 0");
      expect(await page.isDisabled("[data-action=apply]")).toBe(true);
      expect(await dovecot.messages("ann", "ann-pass", "Archive")).toHaveLength(3);
    } finally {
      await page.close();
    }
  });
});
