// What the browser tests share: the web project served by Vite on loopback,
// and Debian's Chromium, headless.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { createServer, type PluginOption, type ViteDevServer } from "vite";

/**
 * Serves the web project; answers the server and its origin. Each server
 * keeps its pre-bundled dependencies apart: test files run side by side, and
 * one server re-bundling into a shared cache would break another's page.
 */
export async function startPageServer(
  plugins: PluginOption[] = [],
): Promise<{ vite: ViteDevServer; origin: string }> {
  const cacheDir = mkdtempSync(join(tmpdir(), "norva-vite-"));
  const vite = await createServer({
    configFile: false,
    root: new URL("..", import.meta.url).pathname,
    cacheDir,
    logLevel: "silent",
    server: { host: "127.0.0.1", port: 0, hmr: false },
    plugins,
  });
  // The dependency bundler may still be writing there as the server closes:
  // the removal tries again, and one that still fails leaves a temporary
  // folder behind rather than an error that would stop the close.
  vite.httpServer!.on("close", () => {
    try {
      rmSync(cacheDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
    } catch {
      // left to the system's cleaning of its temporary folder
    }
  });
  await vite.listen();
  const address = vite.httpServer!.address() as { port: number };
  return { vite, origin: `http://127.0.0.1:${address.port}` };
}

/**
 * Hands the test server's paths on from the page server, so that page and
 * server share an origin as in the web deployment (fetches with credentials
 * then need no cross-origin grant).
 */
export function serverPathsPlugin(target: string): PluginOption {
  return {
    name: "zenro-paths",
    config: () => ({
      server: { proxy: { "^/(Session|ZENROLogin|zenroLogin|sys)/": { target } } },
    }),
  };
}

export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", ...extraArgs],
    headless: true,
  });
}

/**
 * Opens a test page and waits for the global its script sets; a page that
 * never gets there fails with what its console said (collected into `lines`,
 * each prefixed with `label`).
 */
export async function openTestPage(
  page: Page,
  url: string,
  global: string,
  lines: string[],
  label = "",
): Promise<void> {
  page.on("console", (line) => lines.push(label + line.text()));
  page.on("pageerror", (error) => lines.push(label + String(error)));
  await page.goto(url, { timeout: 180000 });
  await page
    .waitForFunction(
      (name) => (window as unknown as Record<string, unknown>)[name] !== undefined,
      global,
      { timeout: 180000 },
    )
    .catch((err: unknown) => {
      throw new Error(`page did not load: ${lines.join("\n")}`, { cause: err });
    });
}
