// Runs the export cases of cases/*.json against the WebAssembly module; the
// native test runs the same files against the native build.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { describe, test, before, beforeEach } from "node:test";
import { fileURLToPath } from "node:url";

import { loadEngine } from "./engine_module.mjs";

const FIXED_NOW = 1700000000000;
const casesDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "cases");

let engine;
const consoleLines = [];
before(async () => {
  ({ engine } = await loadEngine());
  Date.now = () => FIXED_NOW;
  console.error = (line) => consoleLines.push(String(line));
});

for (const file of readdirSync(casesDir)
  .filter((f) => f.endsWith(".json"))
  .sort()) {
  const scenarios = JSON.parse(readFileSync(path.join(casesDir, file), "utf8"));
  describe(file, () => {
    beforeEach(() => engine.cacheShutdown());
    for (const scenario of scenarios) {
      test(scenario.name, () => {
        const kept = new Map();
        scenario.steps.forEach((step, index) => {
          const where = `step ${index}: ${step.call}`;
          assert.equal(typeof engine[step.call], "function", `${where}: unknown export`);
          consoleLines.length = 0;
          const args = (step.args ?? []).map((a) =>
            a !== null && typeof a === "object" && "var" in a ? kept.get(a.var) : a,
          );
          const result = engine[step.call](...args) ?? null;
          if ("keep" in step) kept.set(step.keep, result);
          if ("expect" in step) assert.deepEqual(result, step.expect, where);
          if ("same" in step) assert.equal(result, kept.get(step.same), where);
          if ("json" in step) assert.deepEqual(JSON.parse(result), step.json, where);
          if ("fields" in step) {
            const parsed = JSON.parse(result);
            for (const [key, value] of Object.entries(step.fields)) {
              assert.ok(key in parsed, `${where}: ${key} missing in ${result}`);
              assert.deepEqual(parsed[key], value, `${where}: ${key}`);
            }
          }
          if ("absent" in step) {
            const parsed = JSON.parse(result);
            for (const key of step.absent)
              assert.ok(!(key in parsed), `${where}: ${key} in ${result}`);
          }
          if ("contains" in step) {
            for (const part of step.contains)
              assert.ok(result.includes(part), `${where}: ${part} not in ${result}`);
          }
          if ("ids" in step)
            assert.deepEqual(
              JSON.parse(result).results.map((r) => r.id),
              step.ids,
              where,
            );
          if ("console" in step) assert.deepEqual(consoleLines, step.console, where);
          if ("consoleContains" in step) {
            assert.equal(consoleLines.length, 1, `${where}: ${consoleLines}`);
            for (const part of step.consoleContains)
              assert.ok(
                consoleLines[0].includes(part),
                `${where}: ${part} not in ${consoleLines[0]}`,
              );
          }
        });
      });
    }
  });
}
