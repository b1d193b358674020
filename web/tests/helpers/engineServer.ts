import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import type { Plugin } from "vite";

const engineDir = path.resolve(__dirname, "../../../build/wasm/engine");
const sqlJsDir = path.dirname(createRequire(import.meta.url).resolve("sql.js"));

/** The engine's files by the name the page asks for. */
const ENGINE_FILES: Record<string, string> = {
  "norva_engine.js": path.join(engineDir, "norva_engine.js"),
  "norva_engine_bg.wasm": path.join(engineDir, "norva_engine_bg.wasm"),
};

/** sql.js's browser build by the names the built page gives it. */
export const SQL_JS_FILES: Record<string, string> = {
  "sql-wasm-browser.js": path.join(sqlJsDir, "sql-wasm-browser.js"),
  "sql-wasm.wasm": path.join(sqlJsDir, "sql-wasm-browser.wasm"),
};

/**
 * Serves files under `prefix` of a Vite dev server, as the page's server has
 * them beside its scripts (the engine's by default); records the requests.
 */
export function engineFilesPlugin(
  prefix: string,
  requests: string[] = [],
  files: Record<string, string> = ENGINE_FILES,
): Plugin {
  return {
    name: "engine-files",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = req.url?.startsWith(prefix) ? req.url.slice(prefix.length) : "";
        if (!Object.hasOwn(files, name)) return next();
        requests.push(req.url!);
        res.setHeader(
          "Content-Type",
          name.endsWith(".wasm") ? "application/wasm" : "text/javascript",
        );
        res.end(readFileSync(files[name]));
      });
    },
  };
}
