// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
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
  ({ vite, origin } = await startPageServer([engineFilesPlugin("/e2e/calendar/")]));
  browser = await launchChromium();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

describe("server calendars in Chromium", () => {
  it("lists, finds, and publishes with a new and a carried-over attachment", async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`${origin}/e2e/calendar/index.html`);
      await page.waitForFunction(() => "calendarRun" in window, undefined, { timeout: 20000 });
      const result = await page.evaluate((url) => window.calendarRun(url), zenro.url);
      expect(result).toEqual({
        folders: ["Calendar", "$shared$"],
        summaries: ["Standup", "Budget review", "Office closed"],
        uploaded: 200,
        uid: "4",
      });
      const published = zenro.calendar.events("ann", "Calendar").at(-1)!;
      expect(published.parts.map((p) => [p.name, p.type, p.bytes.toString("utf8")])).toEqual([
        ["notes ü.txt", "text", "my notes"],
        ["budget.pdf", "application", "%PDF-1.4 budget"],
      ]);
    } finally {
      await page.close();
    }
  }, 60000);
});
