// @vitest-environment node
// File icons, the save-to-files dialog and the viewing of fetched bytes in
// Chromium, with screenshots of each state. The folder listing comes from a
// small storage of the test's own in place of the server's.
import { mkdirSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { Plugin, ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import { launchChromium, startPageServer } from "./pageServer";

const SHOTS = new URL("../../build/reports/screenshots/fileTypes/", import.meta.url).pathname;

type Hooks = {
  result: { folder: string; filename: string; fullPath: string } | null | undefined;
  listed: string[];
  hold(path: string): void;
  release(path: string): void;
  open(defaultName: string, title: string): void;
  view(text: string, name: string, type: string): string;
};
declare const fileTypes: Hooks;

const storageFixture: Plugin = {
  name: "file-storage-fixture",
  enforce: "pre",
  resolveId(source, importer) {
    if (source.endsWith("/storage/listing") && importer?.endsWith("FileSaveDialog.vue")) {
      return new URL("./fileTypes/storage.ts", import.meta.url).pathname;
    }
    return null;
  },
};

let vite: ViteDevServer;
let browser: Browser;
let page: Page;
const logged: string[] = [];

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  let origin: string;
  ({ vite, origin } = await startPageServer([storageFixture, vue()]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 900, height: 640 },
    locale: "en-US",
  });
  page = await context.newPage();
  page.on("console", (message) => logged.push(message.text()));
  // The first load compiles the page in Vite: slow on a busy machine.
  page.setDefaultTimeout(180000);
  await page.goto(`${origin}/e2e/fileTypes/index.html`);
  await page.waitForSelector("#icons svg");
  page.setDefaultTimeout(15000);
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

const shot = (p: Page, name: string) => p.screenshot({ path: SHOTS + name + ".png" });
const dialog = () => page.locator(".file-save");
const row = (path: string) => page.locator(`[data-path="${path}"]`);
const rowTexts = () => page.locator("[role=treeitem]").allTextContents();
const result = () => page.evaluate(() => fileTypes.result);

async function openDialog(name: string, title = "Save to Files"): Promise<void> {
  await page.evaluate(([n, t]) => fileTypes.open(n, t), [name, title]);
  await row("/Documents").waitFor();
}

async function closed(): Promise<Hooks["result"]> {
  await page.waitForFunction(() => fileTypes.result !== undefined);
  await dialog().waitFor({ state: "detached" });
  return result();
}

describe("file icons in Chromium", () => {
  it("draws pages in their colours and a folder", async () => {
    const shapes = await page
      .locator("#icons svg")
      .evaluateAll((els) =>
        els.map((e) => [
          e.getAttribute("data-shape"),
          e.querySelector("text")?.textContent?.trim() ?? null,
        ]),
      );
    expect(shapes).toEqual([
      ["page", "PDF"],
      ["page", "DOCX"],
      ["page", "XLSX"],
      ["page", "PPTX"],
      ["page", "JPG"],
      ["page", "MP3"],
      ["page", "GZ"],
      ["page", "JSON"],
      ["page", ""],
      ["folder", null],
    ]);
    await page.locator("#icons").screenshot({ path: SHOTS + "icons.png" });
  }, 60000);
});

describe("save-to-files dialog in Chromium", () => {
  // A case that failed half-way leaves its dialog open: the next starts clean.
  afterEach(() =>
    page.evaluate(() =>
      document.querySelectorAll(".file-save").forEach((e) => e.parentElement!.remove()),
    ),
  );

  it("lists each folder once, on its first expansion, and saves with Enter", async () => {
    await openDialog("notes.txt");
    expect(await page.locator(".file-save__title").textContent()).toBe("Save to Files");
    expect(await page.locator(".file-save__caption").textContent()).toBe(
      "Select destination folder:",
    );
    expect(await rowTexts()).toEqual(["▼💾My Files", "▶📁Documents", "▶📁Photos"]);
    expect(await page.locator(".file-save__target").textContent()).toBe("Save to: /notes.txt");
    expect(await page.evaluate(() => fileTypes.listed)).toEqual(["/"]);
    await shot(page, "dialog-open");

    await page.evaluate(() => fileTypes.hold("/Documents"));
    await row("/Documents").locator("[data-action=toggle]").click();
    await page.getByText("⏳ Loading...").waitFor();
    await shot(page, "dialog-loading");
    await page.evaluate(() => fileTypes.release("/Documents"));
    await row("/Documents/Reports").waitFor();
    expect(
      await row("/Documents/Reports").evaluate((el) => (el as HTMLElement).style.paddingLeft),
    ).toBe("40px");

    // Collapsed and expanded again: shown from what was loaded.
    await row("/Documents").locator("[data-action=toggle]").click();
    await row("/Documents/Reports").waitFor({ state: "detached" });
    await row("/Documents").locator("[data-action=toggle]").click();
    await row("/Documents/Reports").waitFor();
    // A listing that fails gives no children and is logged.
    await row("/Photos").locator("[data-action=toggle]").click();
    await page.waitForFunction(
      () => document.querySelector('[data-path="/Photos"]')?.textContent === "📂Photos",
    );
    expect(logged.some((line) => line.includes("[FileSaveDialog] listing failed:"))).toBe(true);
    expect(await page.evaluate(() => fileTypes.listed)).toEqual(["/", "/Documents", "/Photos"]);

    await row("/Documents/Reports").click();
    const name = page.locator(".file-save__field input");
    await name.fill("");
    expect(await page.locator(".file-save__ok").isDisabled()).toBe(true);
    await name.press("Enter");
    expect(await dialog().count()).toBe(1);
    await name.fill("  q1 report.txt ");
    expect(await page.locator(".file-save__ok").isDisabled()).toBe(false);
    expect(await page.locator(".file-save__target").textContent()).toBe(
      "Save to: /Documents/Reports/q1 report.txt",
    );
    expect(await rowTexts()).toEqual(["▼💾My Files", "▼📂Documents", "▶📁Reports", "📂Photos"]);
    await shot(page, "dialog-filled");
    await name.press("Enter");
    await expect(closed()).resolves.toEqual({
      folder: "/Documents/Reports",
      filename: "q1 report.txt",
      fullPath: "/Documents/Reports/q1 report.txt",
    });
  }, 60000);

  it("saves at the root with the Save button", async () => {
    await openDialog("a.txt");
    await page.locator(".file-save__ok").click();
    await expect(closed()).resolves.toEqual({ folder: "/", filename: "a.txt", fullPath: "/a.txt" });
  }, 30000);

  it.each([
    ["Escape", () => page.locator(".file-save__field input").press("Escape")],
    ["×", () => page.locator("[data-action=close]").click()],
    ["Cancel", () => page.locator(".file-save__cancel").click()],
    ["the backdrop", () => dialog().click({ position: { x: 5, y: 5 } })],
  ])(
    "resolves null on %s",
    async (_name, act) => {
      await openDialog("x.txt");
      await act();
      await expect(closed()).resolves.toBeNull();
    },
    30000,
  );

  it("removes its element 200 ms after closing", async () => {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    try {
      await openDialog("x.txt");
      await page.locator(".file-save__cancel").click();
      await page.waitForFunction(() => fileTypes.result === null);
      await page.clock.runFor(199);
      expect(await dialog().getAttribute("class")).toContain("file-save--closing");
      await page.clock.runFor(1);
      await dialog().waitFor({ state: "detached" });
    } finally {
      await page.clock.resume();
    }
  }, 30000);
});

describe("fetched bytes in Chromium", () => {
  const SCRIPTED_HTML =
    "<!doctype html><html><body><h1>Quarterly figures</h1>" +
    "<script>localStorage.setItem('html-ran', '1'); document.body.dataset.ran = '1';</script>" +
    "<img src=\"x\" onerror=\"localStorage.setItem('html-onerror', '1')\"></body></html>";
  const SCRIPTED_SVG =
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" onload="localStorage.setItem(\'svg-onload\', \'1\')">' +
    "<script>localStorage.setItem('svg-ran', '1')</script>" +
    '<rect width="120" height="80" fill="#4A90D9"/></svg>';

  async function view(text: string, name: string, type: string): Promise<Page> {
    const [popup] = await Promise.all([
      page.waitForEvent("popup"),
      page.evaluate(([t, n, ty]) => fileTypes.view(t, n, ty), [text, name, type]),
    ]);
    return popup;
  }

  const written = () =>
    page.evaluate(() =>
      ["html-ran", "html-onerror", "svg-ran", "svg-onload"].filter(
        (k) => localStorage.getItem(k) !== null,
      ),
    );

  it("renders an HTML attachment in a frame where its script writes nothing", async () => {
    const popup = await view(SCRIPTED_HTML, "figures.html", "application/octet-stream");
    const frame = popup.frameLocator("iframe");
    await frame.locator("h1").waitFor();
    expect(await frame.locator("h1").textContent()).toBe("Quarterly figures");
    expect(await popup.locator("iframe").getAttribute("sandbox")).toBe(
      "allow-popups allow-popups-to-escape-sandbox",
    );
    expect(await frame.locator("body").getAttribute("data-ran")).toBeNull();
    expect(await written()).toEqual([]);
    await shot(popup, "view-html");
    await popup.close();
  }, 60000);

  it("shows an SVG with a script as a picture that runs nothing", async () => {
    const popup = await view(SCRIPTED_SVG, "chart.svg", "image/svg+xml");
    const img = popup.locator("img");
    await popup.waitForFunction(
      () => document.querySelector<HTMLImageElement>("img")?.naturalWidth === 120,
    );
    expect(await img.getAttribute("alt")).toBe("chart.svg");
    expect(await written()).toEqual([]);
    await shot(popup, "view-svg");
    await popup.close();
  }, 60000);

  it("shows XML as source text", async () => {
    const popup = await view("<?xml version='1.0'?><a><b>1</b></a>", "data.xml", "text/xml");
    await popup.waitForLoadState();
    expect(await popup.evaluate(() => document.contentType)).toBe("text/plain");
    expect(await popup.locator("body").innerText()).toContain("<a><b>1</b></a>");
    await shot(popup, "view-xml");
    await popup.close();
  }, 60000);
});
