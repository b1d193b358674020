// @vitest-environment node
// The sanitiser's case tables in Chromium's HTML parser, which differs from
// jsdom's where the hostile cases live.
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";

let vite: ViteDevServer;
let browser: Browser;
let page: Page;
const dialogs: string[] = [];

// Loading the page transforms the sanitiser and its library: slow on a busy machine.
beforeAll(async () => {
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  page = await browser.newPage();
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  await page.goto(`${origin}/e2e/sanitizer/index.html`);
  await page.waitForFunction(() => "sanitizerResults" in window, undefined, { timeout: 50000 });
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

it("cleans every case in Chromium as in jsdom and leaves nothing that runs", async () => {
  const results = await page.evaluate(
    () => (window as unknown as { sanitizerResults: Record<string, unknown> }).sanitizerResults,
  );
  expect(results).toMatchObject({ mismatches: [], runnable: [] });
  expect(results.cases).toBeGreaterThan(0);
  expect(dialogs).toEqual([]);
});
