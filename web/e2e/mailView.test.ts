// @vitest-environment node
// The mail screen in Chromium against the test server, tried as a new user
// would: sign in, read, mark, move and delete, drag the panes and reload;
// with a screenshot of each layout and of the agenda under build/reports/.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { shellAssets } from "../shellAssets";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/mailView/", import.meta.url).pathname;
// The fixture's agenda events lie around this morning.
const NOW = new Date("2026-01-13T10:00:00+01:00");

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let origin: string;

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    shellAssets(),
    engineFilesPlugin("/"),
  ]));
  browser = await launchChromium();
  context = await browser.newContext({
    viewport: { width: 1400, height: 860 },
    locale: "en-US",
    timezoneId: "Europe/Berlin",
    colorScheme: "light",
  });
  await context.addInitScript((serverUrl) => {
    (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
  }, zenro.url);
  // The first load compiles the whole application, slow on a busy machine.
  const warm = await context.newPage();
  await warm.goto(`${origin}/index.html#/login`, { timeout: 170000 });
  await warm.waitForSelector("#login-form", { timeout: 170000 });
  await warm.close();
}, 180000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

type Mira = { prefs: Record<string, string> };
const mira = () => zenro.users.get("mira") as unknown as Mira;
const folder = (path: string) => zenro.mail.account("mira").folders.get(path)!;
const subjects = (path: string) => folder(path).messages.map((m) => m.headers.subject);
const shot = (page: Page, name: string) => page.screenshot({ path: `${SHOTS}${name}.png` });
const row = (page: Page, subject: string) => page.locator(".email-row", { hasText: subject });

/** The screen layout stored on the server, or null before the first store. */
function storedLayout(): Record<string, unknown> | null {
  const text = mira().prefs.Norva;
  if (!text) return null;
  return JSON.parse(text.replace(/<\/?Norva>/g, "").replace(/&quot;/g, '"')) as Record<
    string,
    unknown
  >;
}

/** Reloads and waits for the list; signs in again when the page asks. */
async function reload(page: Page): Promise<void> {
  await page.reload();
  await page.waitForSelector("[data-view=mail], #login-form", { timeout: 60000 });
  if (await page.$("#login-form")) await signIn(page);
  await page.waitForSelector(".email-row", { timeout: 60000 });
}

async function signIn(page: Page): Promise<void> {
  await page.fill("#login-user", "mira");
  await page.fill("#login-password", "mira-pass");
  await page.click("#login-submit");
}

/** Drags a resize handle by `dx`, `dy` pixels. */
async function drag(page: Page, handle: string, dx: number, dy: number): Promise<void> {
  const box = (await page.locator(`[data-handle=${handle}]`).boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 5 });
  await page.mouse.up();
}

describe("mail screen in Chromium", () => {
  it("signs in, reads, marks, moves and deletes, and keeps the dragged sizes", async () => {
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    try {
      await page.clock.setFixedTime(NOW);
      await page.goto(`${origin}/index.html#/`);
      await page.waitForSelector("#login-form");
      await signIn(page);
      await page.waitForSelector("[data-view=mail]");
      await expect.poll(() => page.locator(".email-row").count(), { timeout: 60000 }).toBe(4);
      // The user wants the newest message selected.
      await page.waitForSelector(".viewer-subject:has-text('Plan for Q3')");
      expect(await page.locator("[data-button=more]").count()).toBe(0);
      await shot(page, "right");

      await row(page, "Welcome aboard").click();
      await page.waitForSelector(".viewer-subject:has-text('Welcome aboard')");
      await row(page, "Welcome aboard").locator(".row-check").check();
      await page.click("[data-button=mark-unread]");
      await expect
        .poll(
          () => folder("INBOX").messages.find((m) => m.headers.subject === "Welcome aboard")!.flags,
        )
        .not.toContain("Seen");

      await row(page, "January news").locator(".row-check").check();
      await page.click("[data-button=move]");
      await page.waitForSelector(".move-picker");
      await shot(page, "move-dialog");
      await page.locator(".move-entry", { hasText: "Archive" }).click();
      await page.locator(".move-picker").getByRole("button", { name: "Move", exact: true }).click();
      await expect.poll(() => subjects("Archive")).toEqual(["January news"]);
      await expect.poll(() => row(page, "January news").count()).toBe(0);

      await row(page, "Quarterly report").click();
      await page.waitForSelector(".viewer-subject:has-text('Quarterly report')");
      await page.click("[data-button=del-msg]");
      await expect.poll(() => subjects("Trash")).toContain("Quarterly report");
      await expect.poll(() => row(page, "Quarterly report").count()).toBe(0);

      await drag(page, "sidebar", 60, 0);
      await drag(page, "pane", -100, 0);
      // A slow page may store a size from the middle of a drag before the last one.
      await expect
        .poll(() => [storedLayout()?.sidebarWidth, storedLayout()?.readingPaneWidth], {
          timeout: 20000,
        })
        .toEqual([252, 650]);
      await reload(page);
      await expect
        .poll(() =>
          page.locator(".mail-sidebar").evaluate((el) => el.getBoundingClientRect().width),
        )
        .toBe(252);
      await expect
        .poll(() =>
          page.locator(".reading-pane").evaluate((el) => el.getBoundingClientRect().width),
        )
        .toBe(650);
    } finally {
      await page.close();
    }
  }, 240000);

  it("lays the pane out below, hides it, and shows the agenda of the day", async () => {
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    const layout = (value: Record<string, unknown>) =>
      (mira().prefs.Norva = `<Norva>${JSON.stringify(value).replace(/"/g, "&quot;")}</Norva>`);
    try {
      await page.clock.setFixedTime(NOW);
      layout({ mailReadingPanePosition: "bottom" });
      await page.goto(`${origin}/index.html#/`);
      await reload(page);
      await page.waitForSelector(".mail-main[data-pane=bottom] .reading-pane");
      await page.waitForSelector(".viewer-subject");
      await shot(page, "bottom");

      layout({ mailReadingPanePosition: "off" });
      await reload(page);
      await page.waitForSelector(".mail-main[data-pane=off]");
      expect(await page.locator(".reading-pane, [data-handle=pane]").count()).toBe(0);
      await shot(page, "off");

      layout({ mailSidebarAgenda: true, sidebarAgendaHeight: 260 });
      await reload(page);
      await page.waitForSelector("[data-day=today] [data-uid='sync-0113@example.test']");
      const today = await page.locator("[data-day=today] .agenda-summary").allTextContents();
      const tomorrow = await page.locator("[data-day=tomorrow] .agenda-summary").allTextContents();
      expect(today).toEqual(["Release day", "Team sync", "Night deploy"]);
      expect(tomorrow).toEqual(["Night deploy", "Dentist"]);
      await shot(page, "agenda");

      await page.click("[data-uid='sync-0113@example.test']");
      await page.waitForSelector(".event-details__title:has-text('Team sync')");
      await shot(page, "agenda-event");
      await page.click(".event-details__close");

      await page.click("[data-path=Vault]");
      await page.waitForSelector(".smime-unlock");
      await page.fill(".smime-unlock__password", "wrong");
      await page.click(".smime-unlock__submit");
      await page.waitForSelector(".smime-unlock__error");
      await shot(page, "smime-unlock");
      await page.fill(".smime-unlock__password", "mira-key");
      await page.click(".smime-unlock__submit");
      await page.waitForSelector(".email-row:has-text('Lunch on Friday?')");
      expect(await page.locator(".smime-unlock").count()).toBe(0);
    } finally {
      await page.close();
    }
  }, 240000);
});
