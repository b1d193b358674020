// @vitest-environment node
// The built front end in headless Chromium (Debian's build), served by the
// test server as a hosting server would: navigation start to "app.mount
// complete" over 20 loads; and the sizes of app.js and index.css, raw and
// Brotli-compressed as the native host embeds them.
import { readFileSync } from "node:fs";
import { brotliCompressSync, constants } from "node:zlib";
import { expect, it } from "vitest";
import { chromium } from "playwright-core";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const LOADS = 20;
const DIST = new URL("../../web/dist/", import.meta.url).pathname;

it("reports the front end's start time and its main files' sizes", async () => {
  for (const name of ["app.js", "index.css"]) {
    const raw = readFileSync(DIST + name);
    const compressed = brotliCompressSync(raw, {
      params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
    });
    process.stdout.write(`${name}: ${raw.length} bytes, ${compressed.length} with Brotli\n`);
  }

  const server = await startZenroServer({ frontEnd: DIST });
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
    headless: true,
  });
  try {
    const context = await browser.newContext();
    // The boot traces its phases to the console: the mount's completion is
    // taken there, against navigation start.
    await context.addInitScript(() => {
      const info = console.info.bind(console);
      console.info = (...args: unknown[]) => {
        const text = String(args[0]);
        if (text.startsWith("[BOOT-TRACE]") && text.endsWith(" app.mount complete")) {
          (window as { mountedAt?: number }).mountedAt = performance.now();
        }
        info(...args);
      };
    });
    const rounds: number[] = [];
    for (let i = 0; i < LOADS; i++) {
      const page = await context.newPage();
      await page.goto(`${server.url}/index.html#/login`);
      await page.waitForFunction(() => "mountedAt" in window, undefined, { timeout: 60000 });
      rounds.push(await page.evaluate(() => (window as { mountedAt?: number }).mountedAt!));
      await page.close();
    }
    const sorted = [...rounds].sort((a, b) => a - b);
    process.stdout.write(
      `chromium navigation start to app.mount complete: median ${sorted[LOADS / 2].toFixed(1)} ms ` +
        `(min ${sorted[0].toFixed(1)}, max ${sorted[LOADS - 1].toFixed(1)})\n`,
    );
    expect(rounds).toHaveLength(LOADS);
  } finally {
    await browser.close();
    await server.close();
  }
}, 300000);
