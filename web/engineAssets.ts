import { readFileSync } from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

export const ENGINE_FILES = ["norva_engine.js", "norva_engine_bg.wasm"] as const;

/**
 * Puts the engine's glue and module at the page's root, where the front end
 * loads them from (its entry script is not one the loader looks beside). The
 * engine is built first; a build without it would ship a page that cannot
 * start, so it fails instead.
 */
export function engineAssets(engineDir: string): Plugin {
  return {
    name: "norva-engine-assets",
    apply: "build",
    generateBundle() {
      for (const fileName of ENGINE_FILES) {
        const file = path.join(engineDir, fileName);
        let source: Buffer;
        try {
          source = readFileSync(file);
        } catch {
          this.error(`the engine file ${file} is missing: build the engine first (scripts/build)`);
        }
        this.emitFile({ type: "asset", fileName, source });
      }
    },
  };
}
