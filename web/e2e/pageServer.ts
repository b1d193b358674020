// What the browser tests share: the web project served by Vite on loopback,
// and Debian's Chromium, headless.
import { chromium, type Browser } from "playwright-core";
import { createServer, type PluginOption, type ViteDevServer } from "vite";

/** Serves the web project; answers the server and its origin. */
export async function startPageServer(
  plugins: PluginOption[] = [],
): Promise<{ vite: ViteDevServer; origin: string }> {
  const vite = await createServer({
    configFile: false,
    root: new URL("..", import.meta.url).pathname,
    logLevel: "silent",
    server: { host: "127.0.0.1", port: 0, hmr: false },
    plugins,
  });
  await vite.listen();
  const address = vite.httpServer!.address() as { port: number };
  return { vite, origin: `http://127.0.0.1:${address.port}` };
}

export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", ...extraArgs],
    headless: true,
  });
}
