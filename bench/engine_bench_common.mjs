// What the engine's Node benchmarks share: timing a piece of work, running
// the native build of the same benchmark, and printing the two side by side.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

// Median of timed runs after untimed ones (the module's code is compiled in
// tiers; the first run also grows the memory).
export function measure(work, { runs = 5, warmups = 1 } = {}) {
  for (let w = 0; w < warmups; w++) work();
  const times = [];
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    work();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

// The native benchmark's JSON report (NORVA_NATIVE_BENCH, default
// build/native/bench/<name>), or null when it has not been built.
export function nativeReport(name) {
  const bench = path.resolve(root, process.env.NORVA_NATIVE_BENCH ?? `build/native/bench/${name}`);
  if (!existsSync(bench)) return null;
  return JSON.parse(
    execFileSync(bench, ["--benchmark_format=json"], { maxBuffer: 1 << 24 }).toString(),
  );
}

export function printComparison(wasm, report) {
  const native = report
    ? Object.fromEntries(report.benchmarks.map((b) => [b.name, b.real_time]))
    : {};
  console.log("benchmark                      wasm ms   native ms   wasm/native");
  for (const [name, ms] of Object.entries(wasm)) {
    const n = native[name];
    const ratio = n ? (ms / n).toFixed(2) : "-";
    console.log(
      `${name.padEnd(28)} ${ms.toFixed(1).padStart(9)} ${(n ? n.toFixed(1) : "-").padStart(11)} ${ratio.padStart(13)}`,
    );
  }
}
