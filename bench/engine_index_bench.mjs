// The mail index cache at full size in the WebAssembly module, next to the
// native build of the same work (engine_index_bench.cpp), with the ratio.
//   node bench/engine_index_bench.mjs
// NORVA_ENGINE_DIR picks the module's build output (default build/wasm/engine),
// NORVA_NATIVE_BENCH the native benchmark (default
// build/native/bench/engine_index_bench; skipped when missing).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { loadEngine } from "../engine/tests/engine_module.mjs";
import { serverItemsJson } from "../engine/tests/server_items.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const nativeBench = path.resolve(
  root,
  process.env.NORVA_NATIVE_BENCH ?? "build/native/bench/engine_index_bench",
);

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

// Median of timed runs after one untimed run (the module's code is compiled
// in tiers; the first run also grows the memory).
function measure(work, runs = 5) {
  work();
  const times = [];
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    work();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

const wasm = {};
{
  const items = serverItemsJson(0, 50000);
  wasm.index_and_store_50k = measure(() => {
    engine.cacheInit("user");
    engine.cacheIndexAndStore(items, "INBOX", "user");
  }, 3);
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

let native = {};
let nativePeakMB;
if (existsSync(nativeBench)) {
  const report = JSON.parse(
    execFileSync(nativeBench, ["--benchmark_format=json"], { maxBuffer: 1 << 24 }).toString(),
  );
  native = Object.fromEntries(report.benchmarks.map((b) => [b.name, b.real_time]));
  nativePeakMB = report.benchmarks.find((b) => b.name === "index_and_store_50k")?.peak_rss_MB;
}

console.log(`WebAssembly memory after indexing 50,000 items: ${memoryAfterIndexMB} MB`);
if (nativePeakMB) console.log(`native peak resident memory: ${nativePeakMB.toFixed(1)} MB`);
console.log("benchmark                      wasm ms   native ms   wasm/native");
for (const [name, ms] of Object.entries(wasm)) {
  const n = native[name];
  const ratio = n ? (ms / n).toFixed(2) : "-";
  console.log(
    `${name.padEnd(28)} ${ms.toFixed(1).padStart(9)} ${(n ? n.toFixed(1) : "-").padStart(11)} ${ratio.padStart(13)}`,
  );
}
