// Runs a benchmark page in headless Chromium (Debian's build), its modules
// served by Vite's development server from the repository root, and prints
// the rounds the page leaves on the window.
import { chromium } from "playwright-core";
import { createServer, type PluginOption } from "vite";

import "./pageTiming";

export async function runBenchPage(
  pagePath: string,
  timeoutMs = 120000,
  plugins: PluginOption[] = [],
): Promise<Record<string, number[]>> {
  const vite = await createServer({
    configFile: false,
    plugins,
    root: new URL("../..", import.meta.url).pathname,
    logLevel: "silent",
    // The root is the whole repository: no watching, no dependency crawl.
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
    await page.goto(`http://127.0.0.1:${port}/${pagePath}`);
    await page.waitForFunction(() => window.__benchResult !== undefined, undefined, {
      timeout: timeoutMs,
    });
    const result = await page.evaluate(() => window.__benchResult!);
    for (const [name, rounds] of Object.entries(result)) {
      const sorted = [...rounds].sort((a, b) => a - b);
      process.stdout.write(
        `chromium main thread: ${name}: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms ` +
          `(min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)})\n`,
      );
    }
    return result;
  } finally {
    await browser.close();
    await vite.close();
  }
}
