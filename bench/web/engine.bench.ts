// The engine at boot and the bridge's cost over calling an export directly.
import { readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { bench, describe, vi } from "vitest";
import { serverItemsJson } from "../../engine/tests/server_items.mjs";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import * as bridge from "../../web/src/core/engine";

console.error = () => {};

const wasm = readFileSync(path.join(engineDir, "norva_engine_bg.wasm"));
serveEngineFrom(engineDir);
await bridge.initEngine();
const glue = (await import(
  /* @vite-ignore */ pathToFileURL(path.join(engineDir, "norva_engine.js")).href
)) as { parseEmailSummaries(items: string, folder: string): string };

const itemsJson = serverItemsJson(1, 5000);
const items: unknown[] = JSON.parse(itemsJson) as unknown[];

describe("engine boot (Node)", () => {
  bench(
    "compile norva_engine_bg.wasm",
    async () => {
      await WebAssembly.compile(wasm);
    },
    { iterations: 10, warmupIterations: 1 },
  );

  bench(
    "initEngine on a new page (import, fetch, compile, instantiate)",
    async () => {
      vi.resetModules();
      const fresh = await import("../../web/src/core/engine");
      await fresh.initEngine();
    },
    { iterations: 10, warmupIterations: 1 },
  );
});

describe("parseEmailSummaries of 5,000 items", () => {
  bench(
    "through the bridge (JSON in, parsed records with dates out)",
    () => {
      bridge.parseEmailSummaries(items, "INBOX");
    },
    { iterations: 10, warmupIterations: 2 },
  );

  bench(
    "the export directly (JSON text in and out)",
    () => {
      glue.parseEmailSummaries(itemsJson, "INBOX");
    },
    { iterations: 10, warmupIterations: 2 },
  );
});
