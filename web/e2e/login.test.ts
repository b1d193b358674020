// @vitest-environment node
// The application's sign-in in Chromium against the test server, with a
// screenshot of each state of the screen under build/reports/.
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

const SHOTS = new URL("../../build/reports/screenshots/signin/", import.meta.url).pathname;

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
  // One profile for the file: its cache spares the page server a reload of every module.
  context = await browser.newContext({ viewport: { width: 900, height: 900 } });
  await context.addInitScript((serverUrl) => {
    (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
  }, zenro.url);
  // The first load compiles the whole application, slow on a busy machine:
  // done here, so that the tests' own loads come from the warm server.
  const warm = await context.newPage();
  await warm.goto(`${origin}/index.html#/login`, { timeout: 150000 });
  await warm.waitForSelector("#login-form", { timeout: 150000 });
  await closeApp(warm);
}, 180000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

/** A new tab on the application, configured as the deployment's entry page does. */
async function openApp(hash: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${origin}/index.html${hash}`);
  await page.waitForSelector("#login-form");
  return page;
}

/** Closes the tab, leaving nothing of its sign-in behind for the next. */
async function closeApp(page: Page): Promise<void> {
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

const shot = (page: Page, name: string) => page.screenshot({ path: SHOTS + name + ".png" });

async function signIn(page: Page, user: string, password: string) {
  await page.fill("#login-user", user);
  await page.fill("#login-password", password);
  await page.click("#login-submit");
}

describe("sign-in in Chromium", () => {
  it("enrols bob's authenticator and lands on the page the guard refused", async () => {
    const page = await openApp("#/calendar");
    try {
      expect(decodeURIComponent(new URL(page.url()).hash)).toBe("#/login?redirect=/calendar");
      await shot(page, "form");

      await signIn(page, "bob", "wrong");
      await page.waitForSelector("#login-error");
      expect(await page.textContent("#login-error")).toBe("Password incorrect");
      await shot(page, "error");

      await signIn(page, "bob", "bob-pass");
      await page.waitForSelector("#x2auth-start-totp");
      await shot(page, "x2auth-select");

      await page.click("#x2auth-start-totp");
      await page.waitForSelector("#x2auth-qr");
      // The picture is a real PNG the browser decodes.
      await page.waitForFunction(
        () => (document.querySelector("#x2auth-qr") as HTMLImageElement).naturalWidth > 0,
      );
      await shot(page, "x2auth-totp-setup");

      await page.fill("#x2auth-code", "246810");
      await page.click("#x2auth-submit");
      await page.waitForSelector("[data-view=calendar]");
      expect(new URL(page.url()).hash).toBe("#/calendar");
    } finally {
      await closeApp(page);
    }
  }, 60000);

  it("asks an enrolled user for the code", async () => {
    // bob enrolled in the test before; on his own that test runs first.
    zenro.users.get("bob")!.x2auth!.totpInitialized = true;
    const page = await openApp("#/");
    try {
      await signIn(page, "bob", "bob-pass");
      await page.click("#x2auth-start-totp");
      await page.waitForSelector("#x2auth-code");
      expect(await page.$("#x2auth-qr")).toBeNull();
      await page.fill("#x2auth-code", "246810");
      await shot(page, "x2auth-code");
      await page.click("#x2auth-submit");
      await page.waitForSelector("[data-view=mail]");
    } finally {
      await closeApp(page);
    }
  }, 60000);

  it("sends a password-recovery request", async () => {
    const page = await openApp("#/login");
    try {
      await page.click("#login-forgot");
      await page.fill("#recovery-user", "bob@example.test");
      await shot(page, "recovery");
      await page.click("#recovery-send");
      await page.waitForSelector("#recovery-sent");
      await shot(page, "recovery-sent");
      expect(zenro.recoveries).toEqual([{ domain: "example.test", userName: "bob@example.test" }]);
    } finally {
      await closeApp(page);
    }
  }, 60000);
});
