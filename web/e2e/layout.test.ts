// @vitest-environment node
// The main layout in Chromium after a sign-in against the test server, with
// screenshots of the sidebar open and collapsed and of the status chip's states.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/layout/", import.meta.url).pathname;

type Hooks = {
  ribbon(hidden: string[]): void;
  compose(): void;
  theme(value: string): void;
  work(
    sync: string,
    prefetch: { pending: number; inflight: number },
    outbox: Record<string, number>,
  ): void;
  enrich(busy: boolean): void;
  offline(reason: string): void;
  online(reason: string): void;
};
declare const layout: Hooks;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  let origin: string;
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/layout/"),
  ]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    locale: "en-US",
    colorScheme: "light",
  });
  await context.addInitScript((serverUrl) => {
    (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
  }, zenro.url);
  page = await context.newPage();
  // The first load compiles the whole application: slow on a busy machine.
  page.setDefaultTimeout(60000);
  await page.goto(`${origin}/e2e/layout/index.html#/`);
  await page.waitForSelector("#login-form");
  await page.fill("#login-user", "ann");
  await page.fill("#login-password", "ann-pass");
  await page.click("#login-submit");
  await page.waitForSelector("[data-view=mail]");
  // Loaded: a step that hangs now fails well within its test's time.
  page.setDefaultTimeout(10000);
}, 90000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

const shot = (name: string) => page.screenshot({ path: SHOTS + name + ".png" });
const chipLabel = () => page.locator(".status-label").textContent();

describe("main layout in Chromium", () => {
  it("shows the modules and keeps each view's state across moves", async () => {
    const entries = await page.locator("[data-nav]").allTextContents();
    expect(entries.map((e) => e.trim())).toEqual([
      "Mail",
      "Chat",
      "Calendar",
      "Contacts",
      "Files",
      "Notes",
      "Tasks",
      "Feedback",
    ]);
    await expect(page.locator("[aria-current=page]").getAttribute("data-nav")).resolves.toBe("/");
    expect(await page.locator(".connection-pill").count()).toBe(0);
    await page.waitForFunction(() => document.querySelector(".status-label")?.textContent);
    await page.evaluate(() => layout.ribbon(["f-unread"]));
    await expect(
      page
        .locator("[data-group]")
        .evaluateAll((els) => els.map((e) => e.getAttribute("data-group"))),
    ).resolves.toEqual(["ordner", "inbox", "selection", "filter", "nav", "message", "misc"]);
    expect(await page.locator("[data-button=f-unread]").count()).toBe(0);
    await shot("open");

    await page.$eval("[data-view=mail]", (el) => ((el as HTMLElement).dataset.mark = "kept"));
    await page.click("[data-nav='/calendar']");
    await page.waitForSelector("[data-view=calendar]");
    expect(await page.isVisible("[data-view=mail]")).toBe(false);
    await page.click("[data-nav='/']");
    await page.waitForSelector("[data-view=mail][data-mark=kept]");
    expect(new URL(page.url()).hash).toBe("#/");
  }, 30000);

  it("collapses the sidebar to its icons", async () => {
    await page.click("#sidebar-toggle");
    await page.waitForTimeout(400);
    expect((await page.locator("aside").boundingBox())!.width).toBe(64);
    expect(await page.locator("[data-nav] span").count()).toBe(0);
    await shot("collapsed");
    await page.click("#sidebar-toggle");
    await page.waitForTimeout(400);
    expect((await page.locator("aside").boundingBox())!.width).toBe(256);
  }, 30000);

  it("shows running work in the chip and its pop-over", async () => {
    await page.evaluate(() =>
      layout.work("syncing", { pending: 140, inflight: 3 }, { pending: 2, inflight: 1 }),
    );
    await expect(chipLabel()).resolves.toBe("Uploading 1 changes");
    await expect(page.locator(".status-count").textContent()).resolves.toBe("146");
    await shot("chip-working");

    await page.click(".status-chip");
    const rows = page.locator("[data-task]");
    await expect(
      rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-task"))),
    ).resolves.toEqual(["mail-sync", "prefetch", "outbox"]);
    await expect(page.locator(".status-chip").getAttribute("title")).resolves.toBe(
      "Uploading 1 changes — 140 waiting in queue",
    );
    await shot("popover-tasks");
    await page.click("text=Pause downloads");
    await page.waitForSelector("text=Resume");
    await page.mouse.click(900, 400);
    await page.waitForSelector(".status-popover", { state: "detached" });
  }, 30000);

  it("shows the offline state with Connect, then settles to idle", async () => {
    await page.evaluate(() => {
      layout.work("idle", { pending: 0, inflight: 0 }, { pending: 3 });
      layout.offline("navigator.offline");
    });
    await expect(chipLabel()).resolves.toBe("Offline · 3 pending");
    await page.click(".status-chip");
    await page.waitForSelector("text=Working offline from cached data.");
    await shot("chip-offline");
    await page.mouse.click(900, 400);

    await page.evaluate(() => {
      layout.work("idle", { pending: 0, inflight: 0 }, {});
      layout.online("navigator.online");
    });
    await page.waitForSelector(".status-label:text('All caught up')");
    await shot("chip-idle");
    // The idle chip shrinks to its dot after a while.
    await page.waitForSelector(".status-chip.minimal", { timeout: 6000 });
    await shot("chip-idle-minimal");
  }, 30000);

  it("stacks two composer windows", async () => {
    await page.click("#create-new");
    await page.click("[data-create=mail]");
    // The first window is modal: the second comes as a reply would open it.
    await page.evaluate(() => layout.compose());
    await page.locator("[data-composer] [data-field=subject]").nth(1).fill("Quarterly figures");
    await shot("composers");
    const layers = page.locator("[data-composer-layer]");
    await expect(
      layers.evaluateAll((els) => els.map((e) => getComputedStyle(e).zIndex)),
    ).resolves.toEqual(["50", "51"]);
    // The second window covers the first one's head.
    await page.locator("[data-composer] [title=Minimize]").first().dispatchEvent("click");
    await shot("composer-minimised");
    await page.locator("[data-composer] [title=Close]").nth(1).click();
    await page.waitForFunction(
      () => document.querySelectorAll("[data-composer-layer]").length === 1,
    );
  }, 30000);

  it("follows the dark theme", async () => {
    await page.evaluate(() => layout.theme("dark"));
    await page.waitForSelector("html.dark[data-theme=dark]");
    await page.click(".status-chip");
    await shot("dark");
    await page.mouse.click(900, 400);
    await page.evaluate(() => layout.theme("light"));
    await page.waitForSelector("html:not(.dark)[data-theme=light]");
  }, 30000);

  it("signs out to the sign-in screen", async () => {
    await page.click("#sign-out");
    await page.waitForSelector("#login-form");
    expect(new URL(page.url()).hash).toBe("#/login");
  }, 30000);
});
