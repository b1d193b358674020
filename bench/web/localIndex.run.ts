// @vitest-environment node
// Index search per field mode in headless Chromium (Debian's build), over the
// same 100,000-row mail.db as the Node benchmark.
import { expect, it } from "vitest";
import { chromium } from "playwright-core";
import { createServer } from "vite";
import { FIELD_QUERIES } from "./mailIndexWorkload";

it("reports index search times in Chromium", async () => {
  const vite = await createServer({
    configFile: false,
    root: new URL("../..", import.meta.url).pathname,
    logLevel: "silent",
    server: { host: "127.0.0.1", port: 0, hmr: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  await vite.listen();
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
    headless: true,
  });
  try {
    const page = await browser.newPage();
    const { port } = vite.httpServer!.address() as { port: number };
    await page.goto(`http://127.0.0.1:${port}/bench/web/localindex/index.html`);
    await page.waitForFunction(() => window.__benchResult !== undefined, undefined, {
      timeout: 170000,
    });
    const result = await page.evaluate(() => window.__benchResult!);
    for (const [name, rounds] of Object.entries(result)) {
      const sorted = [...rounds].sort((a, b) => a - b);
      process.stdout.write(
        `chromium index search: ${name}: median ${sorted[2].toFixed(1)} ms ` +
          `(min ${sorted[0].toFixed(1)}, max ${sorted[4].toFixed(1)})\n`,
      );
    }
    expect(Object.keys(result)).toHaveLength(FIELD_QUERIES.length);
  } finally {
    await browser.close();
    await vite.close();
  }
}, 180000);
