// Server response processors at full size in the WebAssembly module, next to
// the native build of the same work (engine_processors_bench.cpp), with the
// ratio.
//   node bench/engine_processors_bench.mjs
// NORVA_ENGINE_DIR picks the module's build output (default build/wasm/engine),
// NORVA_NATIVE_BENCH the native benchmark (default
// build/native/bench/engine_processors_bench; skipped when missing).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { loadEngine } from "../engine/tests/engine_module.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const nativeBench = path.resolve(
  root,
  process.env.NORVA_NATIVE_BENCH ?? "build/native/bench/engine_processors_bench",
);

// The same listing as engine_processors_bench.cpp builds.
function fileListingJson(count) {
  return JSON.stringify(
    Array.from({ length: count }, (_, i) => {
      const name = i % 5 === 0 ? `${i % 2 ? "Übersicht" : "straße"} ${i}` : `report-${i}.txt`;
      const entry = {
        _tagName: i % 7 === 0 ? "directory" : "file",
        fileName: name,
        size: String(i * 13),
        timeModified: "20260101T000000",
      };
      if (i % 3 === 0) entry.accessPwd = "";
      entry._children = [];
      if (i % 4 === 0) entry._children.push({ _tagName: "ACL" });
      if (i % 6 === 0) {
        entry._children.push({
          _tagName: "locks",
          _children: [{ _tagName: "lock", owner: "anna", token: `t${i}` }],
        });
      }
      entry._children.push({ _tagName: "x" });
      return entry;
    }),
  );
}

// The same folder changes as engine_processors_bench.cpp builds.
function folderChangesJson(count) {
  return JSON.stringify(
    Array.from({ length: count }, (_, i) => ({
      _tagName: "folderReport",
      folder: "INBOX",
      mode: i % 3 === 0 ? "removed" : "added",
      UID: String(i),
      _children: [{ _tagName: "FLAGS", _text: "(Seen)" }],
    })),
  );
}

// Median of timed runs after two untimed ones (the module's code is compiled
// in tiers; the first run also grows the memory).
function measure(work, runs = 9) {
  work();
  work();
  const times = [];
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    work();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

const { engine } = await loadEngine();
const listing = fileListingJson(10000);
const changes = folderChangesJson(5000);
const wasm = {
  list_files_10k: measure(() => engine.processListFiles(listing)),
  folder_sync_5k: measure(() => engine.processFolderSyncResponse(changes)),
};

let native = {};
if (existsSync(nativeBench)) {
  const report = JSON.parse(
    execFileSync(nativeBench, ["--benchmark_format=json"], { maxBuffer: 1 << 24 }).toString(),
  );
  native = Object.fromEntries(report.benchmarks.map((b) => [b.name, b.real_time]));
}

console.log("benchmark                      wasm ms   native ms   wasm/native");
for (const [name, ms] of Object.entries(wasm)) {
  const n = native[name];
  const ratio = n ? (ms / n).toFixed(2) : "-";
  console.log(
    `${name.padEnd(28)} ${ms.toFixed(1).padStart(9)} ${(n ? n.toFixed(1) : "-").padStart(11)} ${ratio.padStart(13)}`,
  );
}
