// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let pageUrl: string;

beforeAll(async () => {
  zenro = await startZenroServer();
  let origin: string;
  ({ vite, origin } = await startPageServer());
  pageUrl = `${origin}/e2e/signin/index.html?server=${encodeURIComponent(zenro.url)}`;
  browser = await launchChromium();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

/** Signs in on the page and answers the text that appears under `selector`. */
async function signIn(password: string, selector: string): Promise<string | null> {
  const page = await browser.newPage();
  try {
    await page.goto(pageUrl);
    await page.fill("#user", "ann");
    await page.fill("#password", password);
    await page.click("#submit");
    await page.waitForFunction((s) => document.querySelector(s)?.textContent !== "", selector, {
      // The first page load transforms the whole client on Vite's server.
      timeout: 45000,
    });
    return await page.textContent(selector);
  } finally {
    await page.close();
  }
}

describe("sign-in in a browser", () => {
  it("shows the user's name, having passed the cross-origin checks", async () => {
    expect(await signIn("ann-pass", "#user-name")).toBe("Ann Example");
    // The hub registration is a JSON POST: it needs the CORS preflight.
    expect(zenro.hubCalls.map((c) => c.path)).toContain("register");
  }, 60000);

  it("shows the server's error for a wrong password", async () => {
    expect(await signIn("wrong", "#error")).toBe("Password incorrect");
  }, 60000);
});
