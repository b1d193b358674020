// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let origin: string;

beforeAll(async () => {
  zenro = await startZenroServer();
  ({ vite, origin } = await startPageServer([engineFilesPlugin("/e2e/alerts/")]));
  browser = await launchChromium();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

function setPrefs(prefs: Record<string, string>): void {
  const user = zenro.users.get("ann") as unknown as { prefs: Record<string, string> };
  user.prefs = Object.fromEntries(
    Object.entries(prefs).map(([name, value]) => [name, `<${name}>${value}</${name}>`]),
  );
}

/** A signed-in alerts page in a context that granted notifications. */
async function alertsPage(): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext();
  await context.grantPermissions(["notifications"], { origin });
  const page = await context.newPage();
  await page.goto(`${origin}/e2e/alerts/index.html`);
  await page.waitForFunction(() => "alerts" in window, undefined, { timeout: 20000 });
  await page.evaluate((url) => window.alerts.signIn(url), zenro.url);
  return { context, page };
}

const notify = (page: Page, folder: string, subject = "", from = "") =>
  page.evaluate((mail) => window.alerts.notify(mail), { folder, subject, from });

const shown = (page: Page) => page.evaluate(() => window.alerts.shown);

beforeEach(() => setPrefs({ MailNotify: "YES" }));

describe("new-mail alerts in Chromium", () => {
  it("counts new mail in the title while hidden and restores it on focus", async () => {
    const { context, page } = await alertsPage();
    try {
      await page.evaluate(() => window.alerts.setHidden(true));
      for (const subject of ["One", "Two", "Three"]) await notify(page, "INBOX", subject, "ann@x");
      expect(await page.title()).toBe("(3) Mail");
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      expect(await page.title()).toBe("Mail");
      await notify(page, "INBOX", "Four", "ann@x");
      expect(await page.title()).toBe("(1) Mail");
      await page.evaluate(() => window.alerts.setHidden(false));
      expect(await page.title()).toBe("Mail");
      expect(await page.evaluate(() => window.alerts.permission())).toBe("granted");
      const notices = await shown(page);
      expect(notices.map((n) => n.title)).toEqual(["One", "Two", "Three", "Four"]);
      for (const notice of notices) {
        expect(notice).toMatchObject({
          body: "ann@x — INBOX",
          tag: "norva-mail-INBOX",
          icon: "/favicon.png",
        });
      }
    } finally {
      await context.close();
    }
  }, 60000);

  it("alerts one notification per folder, titled with the subject or (no subject)", async () => {
    setPrefs({ MailNotify: "YES", NotifyNewMailInAllFolders: "YES" });
    const { context, page } = await alertsPage();
    try {
      await notify(page, "Work", "", "");
      await notify(page, "INBOX", "Lunch?", "bob@x");
      expect(await page.title()).toBe("Mail");
      expect(await shown(page)).toEqual([
        expect.objectContaining({ title: "(no subject)", body: "Work", tag: "norva-mail-Work" }),
        expect.objectContaining({
          title: "Lunch?",
          body: "bob@x — INBOX",
          tag: "norva-mail-INBOX",
        }),
      ]);
    } finally {
      await context.close();
    }
  }, 60000);

  it.each([
    ["sub-folders unset", { MailNotify: "YES" }, [], ["INBOX"]],
    ["mail notices off", { MailNotify: "NO", NotifyNewMailInAllFolders: "YES" }, [], []],
    [
      "known mailboxes only",
      { MailNotify: "YES", NotifyNewMailInAllFolders: "YES", NotifyKnownMailboxes: "YES" },
      ["Work"],
      ["Work"],
    ],
  ])(
    "raises alerts by the preferences: %s",
    async (_, prefs, known, expected) => {
      setPrefs(prefs);
      const { context, page } = await alertsPage();
      try {
        for (const mailbox of known) await page.evaluate((m) => window.alerts.know(m), mailbox);
        for (const folder of ["INBOX", "Work", "Work/Reports"]) await notify(page, folder, "Hi");
        expect((await shown(page)).map((n) => n.body)).toEqual(expected);
      } finally {
        await context.close();
      }
    },
    60000,
  );
});
