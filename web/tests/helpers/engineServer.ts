import { readFileSync } from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

const engineDir = path.resolve(__dirname, "../../../build/wasm/engine");

/**
 * Serves the engine's files under `prefix` of a Vite dev server, as the
 * page's server has them beside its scripts; records the requests.
 */
export function engineFilesPlugin(prefix: string, requests: string[] = []): Plugin {
  return {
    name: "engine-files",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const file = req.url?.startsWith(prefix) ? req.url.slice(prefix.length) : "";
        if (file !== "norva_engine.js" && file !== "norva_engine_bg.wasm") return next();
        requests.push(req.url!);
        res.setHeader(
          "Content-Type",
          file.endsWith(".wasm") ? "application/wasm" : "text/javascript",
        );
        res.end(readFileSync(path.join(engineDir, file)));
      });
    },
  };
}
