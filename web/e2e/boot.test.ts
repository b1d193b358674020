// @vitest-environment node
// The page as it boots in Chromium: the boot trace, the cold-start kill
// against the test server, the notification-centre window, the global
// styles, the Mac click guard and a failed engine load.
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

const SHOTS = new URL("../../build/reports/screenshots/boot/", import.meta.url).pathname;
const BOOT_PHASES = [
  "boot() entered",
  "WASM engine ready",
  "Credentials pre-loaded",
  "app.mount start",
  "app.mount complete",
];

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let origin: string;
const engineRequests: string[] = [];

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    shellAssets(),
    engineFilesPlugin("/", engineRequests),
  ]));
  browser = await launchChromium();
  // One profile: its cache spares the page server a reload of every module.
  context = await browser.newContext({ viewport: { width: 900, height: 700 }, locale: "en-US" });
  await context.addInitScript((serverUrl) => {
    (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
  }, zenro.url);
  // The first load compiles the whole application: slow on a busy machine.
  const warm = await context.newPage();
  warm.setDefaultTimeout(90000);
  await warm.goto(`${origin}/index.html#/login`);
  await warm.waitForSelector("#login-form");
  await warm.close();
}, 120000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

const shot = (page: Page, name: string) => page.screenshot({ path: SHOTS + name + ".png" });

/** A new tab of the application; `prepare` runs in it before the page's scripts. */
async function openPage(hash: string, prepare?: () => void): Promise<Page> {
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  if (prepare) await page.addInitScript(prepare);
  await page.goto(`${origin}/index.html${hash}`);
  return page;
}

async function closePage(page: Page): Promise<void> {
  await page.evaluate(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  await page.close();
}

const bootNames = (page: Page) =>
  page.evaluate(() => (window.__bootSummary?.() ?? []).map((r) => r.name));

describe("main window boot", () => {
  it("traces its phases in order and shows the sign-in screen", async () => {
    const page = await openPage("#/");
    await page.waitForSelector("#login-form");
    expect((await bootNames(page)).filter((n) => BOOT_PHASES.includes(n))).toEqual(BOOT_PHASES);
    expect(await page.title()).toBe("norva");
    expect(await page.locator("#modal-root").count()).toBe(1);
    await shot(page, "signin");
    await closePage(page);
  });

  it("ends the stored session at a cold start and forgets both keys", async () => {
    const login = await fetch(`${zenro.url}/ZENROLogin/?userName=ann&password=ann-pass`);
    const urlID = /urlID="([^"]+)"/.exec(await login.text())![1];
    expect(zenro.sessions.has(urlID)).toBe(true);
    const page = await openPage(
      "#/login",
      `localStorage.setItem("norva-resume-urlid", ${JSON.stringify(urlID)});
       localStorage.setItem("norva-resume-username", "ann");
       localStorage.setItem("zenro_server", ${JSON.stringify(zenro.url)});` as unknown as () => void,
    );
    await page.waitForSelector("#login-form");
    await expect.poll(() => zenro.sessions.has(urlID), { timeout: 10000 }).toBe(false);
    const byes = zenro.requests.filter((r) => r.path === `/Session/${urlID}/sync`);
    expect(byes.map((r) => r.body)).toEqual(['<ZENRO><bye id="cold-start-kill"/></ZENRO>']);
    expect(
      await page.evaluate(() => [
        localStorage.getItem("norva-resume-urlid"),
        localStorage.getItem("norva-resume-username"),
      ]),
    ).toEqual([null, null]);
    await closePage(page);
  });

  it("without a stored user name posts no bye", async () => {
    const before = zenro.requests.length;
    const page = await openPage("#/login", () =>
      localStorage.setItem("norva-resume-urlid", "lonely-urlid"),
    );
    await page.waitForSelector("#login-form");
    expect(zenro.requests.slice(before).filter((r) => r.path.includes("lonely-urlid"))).toEqual([]);
    await closePage(page);
  });

  it("styles the sign-in-again button as normal, hovered and disabled", async () => {
    // Off the sign-in screen, which the overlay leaves alone; without a
    // session only the notification-centre route is open.
    const page = await openPage("#/notify-center");
    await page.waitForSelector("[data-view=notify-center]", { state: "attached" });
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("norva-zenro-session-unrecoverable")),
    );
    const button = page.locator(".btn-session-signin");
    await button.waitFor();
    const style = () =>
      button.evaluate((b) => {
        const s = getComputedStyle(b);
        return {
          color: s.color,
          background: s.backgroundColor,
          border: s.borderTopStyle,
          radius: s.borderTopLeftRadius,
          minWidth: s.minWidth,
          padding: s.padding,
          font: `${s.fontSize} ${s.fontWeight}`,
          cursor: s.cursor,
        };
      });
    expect(await style()).toEqual({
      color: "rgb(255, 255, 255)",
      background: "rgb(59, 130, 246)",
      border: "none",
      radius: "8px",
      minWidth: "160px",
      padding: "10px 20px",
      font: "14px 600",
      cursor: "pointer",
    });
    await shot(page, "signed-out");
    await button.hover();
    expect((await style()).background).toBe("rgb(37, 99, 235)");
    await button.evaluate((b) => ((b as HTMLButtonElement).disabled = true));
    expect(await style()).toMatchObject({ background: "rgb(147, 197, 253)", cursor: "wait" });
    await closePage(page);
  });
});

describe("notification-centre window", () => {
  it("boots bare on its own route without engine or session", async () => {
    const engineBefore = engineRequests.length;
    const serverBefore = zenro.requests.length;
    const page = await openPage("", () => {
      (window as { __norvaWindowKind?: string }).__norvaWindowKind = "notify_center";
    });
    await page.waitForSelector("[data-view=notify-center]", { state: "attached" });
    expect(new URL(page.url()).hash).toBe("#/notify-center");
    expect(await bootNames(page)).toEqual(["boot() entered"]);
    expect(engineRequests.slice(engineBefore)).toEqual([]);
    expect(zenro.requests.slice(serverBefore)).toEqual([]);
    const looks = () =>
      page.evaluate(() =>
        ["html", "body", "#app"].map((sel) => {
          const s = getComputedStyle(document.querySelector(sel)!);
          return [s.minHeight, s.backgroundColor];
        }),
      );
    expect(await page.evaluate(() => document.body.className)).toBe("standalone-window");
    expect(await looks()).toEqual(Array(3).fill(["0px", "rgba(0, 0, 0, 0)"]));
    expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe("hidden");
    await page.evaluate(() => (location.hash = "#/login"));
    await page.waitForSelector("#login-form");
    expect(await page.evaluate(() => document.body.classList.contains("standalone-window"))).toBe(
      false,
    );
    await closePage(page);
  });
});

describe("page preparation", () => {
  it("on a Mac swallows a click within 500 ms of a context menu", async () => {
    const page = await openPage("#/login", () =>
      Object.defineProperty(Navigator.prototype, "platform", { get: () => "MacIntel" }),
    );
    await page.waitForSelector("#login-form");
    const clickCounts = await page.evaluate(async () => {
      let clicks = 0;
      document.body.addEventListener("click", () => clicks++);
      const click = () => document.body.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      click();
      document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
      click();
      const swallowed = clicks;
      await new Promise((resolve) => setTimeout(resolve, 600));
      click();
      return [swallowed, clicks];
    });
    expect(clickCounts).toEqual([1, 2]);
    await closePage(page);
  });

  it("shows a short text when the engine cannot be loaded", async () => {
    const page = await context.newPage();
    const errors: string[] = [];
    page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    await page.route("**/norva_engine_bg.wasm", (route) => route.abort());
    await page.goto(`${origin}/index.html#/login`);
    await page.waitForSelector(".start-failure", { timeout: 30000 });
    expect(errors.some((e) => e.startsWith("[Engine] Failed to initialize WASM engine:"))).toBe(
      true,
    );
    expect(await page.locator("#login-form").count()).toBe(0);
    await shot(page, "engine-failed");
    await page.close();
  });
});
