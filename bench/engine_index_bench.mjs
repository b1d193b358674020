// The mail index cache at full size in the WebAssembly module, next to the
// native build of the same work (engine_index_bench.cpp), with the ratio.
//   node bench/engine_index_bench.mjs
// NORVA_ENGINE_DIR picks the module's build output (default build/wasm/engine),
// NORVA_NATIVE_BENCH the native benchmark (default
// build/native/bench/engine_index_bench; skipped when missing).
import { loadEngine } from "../engine/tests/engine_module.mjs";
import { measure, nativeReport, printComparison } from "./engine_bench_common.mjs";
import { serverItemsJson } from "../engine/tests/server_items.mjs";

function bodyKeywords(i) {
  let out = "";
  while (out.length < 2048) out += `Wort${(i + out.length) % 1000} `;
  return out;
}

const { engine, raw } = await loadEngine();

function fill(count) {
  engine.cacheInit("user");
  for (let first = 0; first < count; first += 50000)
    engine.cacheIndexAndStore(serverItemsJson(first, 50000), "INBOX", "user");
}

const wasm = {};
{
  const items = serverItemsJson(0, 50000);
  wasm.index_and_store_50k = measure(
    () => {
      engine.cacheInit("user");
      engine.cacheIndexAndStore(items, "INBOX", "user");
    },
    { runs: 3 },
  );
  engine.cacheShutdown();
}
const memoryAfterIndexMB = raw.memory.buffer.byteLength / 1048576;

fill(100000);
for (let i = 0; i < 100000; i += 5)
  engine.cacheEnrichSearchContent("INBOX", String(i), bodyKeywords(i), "");
wasm["search_100k/full_scan"] = measure(() => engine.cacheSearch('{"query":"nowhere","limit":50}'));
wasm["search_100k/first_page"] = measure(() => engine.cacheSearch('{"limit":50}'));
engine.cacheShutdown();

fill(50000);
wasm.export_folder_50k = measure(() => engine.cacheExportFolder("INBOX"));
const folder = engine.cacheExportFolder("INBOX");
wasm.import_folder_50k = measure(() => engine.cacheLoadFolder(folder));
engine.cacheShutdown();

const report = nativeReport("engine_index_bench");
const nativePeakMB = report?.benchmarks.find((b) => b.name === "index_and_store_50k")?.peak_rss_MB;

console.log(`WebAssembly memory after indexing 50,000 items: ${memoryAfterIndexMB} MB`);
if (nativePeakMB) console.log(`native peak resident memory: ${nativePeakMB.toFixed(1)} MB`);
printComparison(wasm, report);
