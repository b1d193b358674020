// Loads the engine the way the front end does: import the glue module from the
// build output, read the .wasm file's bytes and hand them to its initialiser.
// NORVA_ENGINE_DIR points at another build output than build/wasm/engine.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const engineDir = path.resolve(root, process.env.NORVA_ENGINE_DIR ?? "build/wasm/engine");

export async function loadEngine() {
  const glue = await import(pathToFileURL(path.join(engineDir, "norva_engine.js")).href);
  const raw = await glue.default(await readFile(path.join(engineDir, "norva_engine_bg.wasm")));
  return { engine: glue, raw };
}
