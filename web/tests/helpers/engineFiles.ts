import { readFile } from "node:fs/promises";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { vi } from "vitest";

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
  vi.stubGlobal("fetch", async (url: string) => {
    fetched.push(url);
    try {
      return new Response(await readFile(new URL(url)));
    } catch {
      return new Response("not found", { status: 404 });
    }
  });
  return fetched;
}
