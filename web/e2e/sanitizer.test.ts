// @vitest-environment node
// The sanitiser's case tables in Chromium's HTML parser, which differs from
// jsdom's where the hostile cases live.
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";

let vite: ViteDevServer;
let browser: Browser;
let origin: string;

beforeAll(async () => {
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

it("cleans every case in Chromium as in jsdom and leaves nothing that runs", async () => {
  const page = await browser.newPage();
  const dialogs: string[] = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  await page.goto(`${origin}/e2e/sanitizer/index.html`);
  await page.waitForFunction(() => "sanitizerResults" in window, undefined, { timeout: 20000 });
  const results = await page.evaluate(
    () => (window as unknown as { sanitizerResults: Record<string, unknown> }).sanitizerResults,
  );
  expect(results).toMatchObject({ mismatches: [], runnable: [] });
  expect(results.cases).toBeGreaterThan(0);
  expect(dialogs).toEqual([]);
  await page.close();
});
