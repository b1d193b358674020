// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";

const SCRIPTS = "/e2e/engine/scripts/";

let vite: ViteDevServer;
let browser: Browser;
let pageUrl: string;
const engineRequests: string[] = [];

beforeAll(async () => {
  let origin: string;
  ({ vite, origin } = await startPageServer([engineFilesPlugin(SCRIPTS, engineRequests)]));
  pageUrl = `${origin}/e2e/engine/index.html`;
  browser = await launchChromium();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

describe("engine in a browser", () => {
  it("loads both files once from the scripts' sub-directory and repairs the answers", async () => {
    const page = await browser.newPage();
    const errors: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error") errors.push(m.text());
    });
    try {
      await page.goto(pageUrl);
      await page.waitForFunction(() => "engineResult" in window, undefined, { timeout: 20000 });
      const result = await page.evaluate(
        () => (window as unknown as { engineResult: unknown }).engineResult,
      );
      expect(result).toMatchObject({
        dates: [true, true],
        failedSummary: [null, null],
        folderMeta: null,
        dirty: [],
      });
      expect(engineRequests).toEqual([
        SCRIPTS + "norva_engine.js",
        SCRIPTS + "norva_engine_bg.wasm",
      ]);
      expect(
        errors.filter((e) => e.startsWith("[Engine] parseEmailSummary WASM error:")),
      ).toHaveLength(1);
    } finally {
      await page.close();
    }
  }, 40000);
});
