// @vitest-environment node
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/fileLocks/", import.meta.url).pathname;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let origin: string;

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  // The first visit compiles the page in Vite.
  const page = await browser.newPage();
  await page.goto(`${origin}/e2e/fileLocks/index.html`, { timeout: 180000 });
  await page.waitForFunction(() => "lockRun" in window, undefined, { timeout: 180000 });
  await page.close();
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

describe("file locks in Chromium", () => {
  it("releases every held lock when the page goes away", async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`${origin}/e2e/fileLocks/index.html`);
      await page.waitForFunction(() => "lockRun" in window, undefined, { timeout: 60000 });
      const paths = ["/docs/report.txt", "/a.txt"];
      const tokens = await page.evaluate(([url, p]) => window.lockRun(url, p), [
        zenro.url,
        paths,
      ] as [string, string[]]);
      expect(tokens.map((_, i) => zenro.files.node("ann", paths[i])!.lock?.token)).toEqual(tokens);
      await page.screenshot({ path: SHOTS + "holding.png" });

      await page.goto("about:blank");
      const deadline = Date.now() + 30000;
      while (paths.some((p) => zenro.files.node("ann", p)!.lock) && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      expect(paths.map((p) => zenro.files.node("ann", p)!.lock)).toEqual([null, null]);
      const unlocks = zenro.syncBodies().filter((b) => b.includes('mode="unlock"'));
      expect(unlocks.join("")).toContain(`token="${tokens[0]}"`);
      expect(unlocks.join("")).toContain(`token="${tokens[1]}"`);
    } finally {
      await page.close();
    }
  }, 120000);
});
