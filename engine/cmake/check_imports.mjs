// Fails when the linked module imports anything the glue does not provide:
// the linker lets symbols of Emscripten's own JavaScript libraries through as
// imports, which would only fail when the front end loads the module.
import { readFileSync } from "node:fs";

const ALLOWED = new Set([
  "./norva_engine_bg.js console_error",
  "./norva_engine_bg.js now",
  "./norva_engine_bg.js random",
  "./norva_engine_bg.js raise",
  "./norva_engine_bg.js init_reference_table",
  "env emscripten_notify_memory_growth",
  "wasi_snapshot_preview1 proc_exit",
]);

const file = process.argv[2];
const module = new WebAssembly.Module(readFileSync(file));
const unknown = WebAssembly.Module.imports(module)
  .map((i) => `${i.module} ${i.name}`)
  .filter((name) => !ALLOWED.has(name));
if (unknown.length > 0) {
  console.error(`${file}: imports the glue does not provide: ${unknown.join(", ")}`);
  process.exit(1);
}
