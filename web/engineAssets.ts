import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import type { Plugin } from "vite";

export const ENGINE_FILES = ["norva_engine.js", "norva_engine_bg.wasm"] as const;

/** sql.js's browser build, under the names the mail index loads. */
export const SQL_JS_FILES = [
  ["sql-wasm-browser.js", "sql-wasm-browser.js"],
  ["sql-wasm-browser.wasm", "sql-wasm.wasm"],
] as const;

/**
 * Emits files at the page's root, where the front end loads them from (its
 * entry script is not one the loaders look beside). A missing file fails the
 * build rather than shipping a page that cannot start.
 */
function pageAssets(
  name: string,
  files: ReadonlyArray<readonly [string, string]>,
  hint: string,
): Plugin {
  return {
    name,
    apply: "build",
    generateBundle() {
      for (const [file, fileName] of files) {
        let source: Buffer;
        try {
          source = readFileSync(file);
        } catch {
          this.error(`the file ${file} is missing: ${hint}`);
        }
        this.emitFile({ type: "asset", fileName, source });
      }
    },
  };
}

/** The engine's glue and module (the engine is built first). */
export function engineAssets(engineDir: string): Plugin {
  const files = ENGINE_FILES.map((f) => [path.join(engineDir, f), f] as const);
  return pageAssets("norva-engine-assets", files, "build the engine first (scripts/build)");
}

/** sql.js for the server-built mail index. */
export function sqlJsAssets(): Plugin {
  const dist = path.dirname(createRequire(import.meta.url).resolve("sql.js"));
  const files = SQL_JS_FILES.map(([from, to]) => [path.join(dist, from), to] as const);
  return pageAssets("norva-sqljs-assets", files, "install the front end's packages (npm ci)");
}
