// @vitest-environment node
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";

const engineDir = path.resolve(__dirname, "../../build/wasm/engine");
const SCRIPTS = "/e2e/engine/scripts/";

let vite: ViteDevServer;
let browser: Browser;
let pageUrl: string;
const engineRequests: string[] = [];

beforeAll(async () => {
  vite = await createServer({
    configFile: false,
    root: new URL("..", import.meta.url).pathname,
    logLevel: "silent",
    server: { host: "127.0.0.1", port: 0, hmr: false },
    plugins: [
      {
        // The engine's files beside the page's scripts, as the page's server has them.
        name: "engine-files",
        configureServer(server) {
          server.middlewares.use((req, res, next) => {
            const file = req.url?.startsWith(SCRIPTS) ? req.url.slice(SCRIPTS.length) : "";
            if (file !== "norva_engine.js" && file !== "norva_engine_bg.wasm") return next();
            engineRequests.push(req.url!);
            const wasm = file.endsWith(".wasm");
            res.setHeader("Content-Type", wasm ? "application/wasm" : "text/javascript");
            res.end(readFileSync(path.join(engineDir, file)));
          });
        },
      },
    ],
  });
  await vite.listen();
  const address = vite.httpServer!.address() as { port: number };
  pageUrl = `http://127.0.0.1:${address.port}/e2e/engine/index.html`;
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
    headless: true,
  });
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
