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
  ({ vite, origin } = await startPageServer([engineFilesPlugin("/e2e/mirror/")]));
  browser = await launchChromium();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

describe("notify-hub mail mirror in Chromium", () => {
  it("fills INBOX's search content at sign-in and finds a word only its body has", async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`${origin}/e2e/mirror/index.html`);
      await page.waitForFunction(() => "mirrorRun" in window, undefined, { timeout: 20000 });
      const result = await page.evaluate((url) => window.mirrorRun(url), zenro.url);
      expect(result).toEqual({
        finished: { mailbox: "INBOX", rowsSent: 2, staleClientUIDs: [], totalMissing: 2 },
        synced: 2,
        rows: [
          ["INBOX/1", "", false],
          ["INBOX/2", "q4.csv", false],
        ],
        hits: ["2"],
      });
      expect(zenro.hubCalls.filter((c) => c.path === "mail/sync-request")).toHaveLength(1);
    } finally {
      await page.close();
    }
  }, 60000);
});
