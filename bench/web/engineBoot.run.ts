// @vitest-environment node
// Engine boot in headless Chromium (Debian's build): import, fetch, compile
// and instantiate, each on a new page, as the front end does at start.
import { expect, it } from "vitest";
import { chromium } from "playwright-core";
import { createServer } from "vite";
import { engineFilesPlugin } from "../../web/tests/helpers/engineServer";

const ROUNDS = 5;

it("reports the engine's boot time in Chromium", async () => {
  const vite = await createServer({
    configFile: false,
    root: new URL("../../web", import.meta.url).pathname,
    logLevel: "silent",
    server: { host: "127.0.0.1", port: 0, hmr: false, watch: null },
    plugins: [engineFilesPlugin("/e2e/engine/scripts/")],
  });
  await vite.listen();
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
    headless: true,
  });
  try {
    const { port } = vite.httpServer!.address() as { port: number };
    const rounds: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${port}/e2e/engine/index.html`);
      await page.waitForFunction(() => "engineResult" in window, undefined, { timeout: 60000 });
      const { loadMs } = await page.evaluate(
        () => (window as unknown as { engineResult: { loadMs: number } }).engineResult,
      );
      rounds.push(loadMs);
      await page.close();
    }
    const sorted = [...rounds].sort((a, b) => a - b);
    process.stdout.write(
      `chromium engine boot: median ${sorted[2].toFixed(1)} ms ` +
        `(min ${sorted[0].toFixed(1)}, max ${sorted[ROUNDS - 1].toFixed(1)})\n`,
    );
    expect(rounds).toHaveLength(ROUNDS);
  } finally {
    await browser.close();
    await vite.close();
  }
}, 180000);
