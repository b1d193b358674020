import { readFile } from "node:fs/promises";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { beforeAll, vi } from "vitest";
import { initEngine } from "../../src/core/engine";

/** The engine's build output (the glue and "norva_engine_bg.wasm"). */
export const engineDir = path.resolve(__dirname, "../../../build/wasm/engine");

/**
 * Makes the page's scripts come from `dir` (a script named app.js there) and
 * serves file addresses to fetch, as the page's server would. Answers the
 * addresses fetched.
 */
export function serveEngineFrom(dir: string): string[] {
  const script = document.createElement("script");
  script.src = pathToFileURL(path.join(dir, "app.js")).href;
  document.head.appendChild(script);
  const fetched: string[] = [];
  const realFetch = globalThis.fetch;
  vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
    if (!String(url).startsWith("file:")) return realFetch(url, init);
    fetched.push(url);
    try {
      return new Response(await readFile(new URL(url)));
    } catch {
      return new Response("not found", { status: 404 });
    }
  });
  return fetched;
}

/** Loads the real engine for the file's tests. */
export function useEngine(): void {
  beforeAll(async () => {
    serveEngineFrom(engineDir);
    await initEngine();
    vi.unstubAllGlobals();
  });
}
