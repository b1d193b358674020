// Runs in its own process: the decoder is replaced before the glue makes one,
// and the first loads start together.
import assert from "node:assert/strict";
import { test } from "node:test";

let failDecoding = false;
const RealDecoder = globalThis.TextDecoder;
globalThis.TextDecoder = class extends RealDecoder {
  decode(...args) {
    if (failDecoding && args.length > 0) throw new TypeError("decoding failed");
    return super.decode(...args);
  }
};

const { loadEngine } = await import("./engine_module.mjs");

test("loads started together share one instance", async () => {
  const [first, second] = await Promise.all([loadEngine(), loadEngine()]);
  assert.equal(first.raw, second.raw);
});

test("result buffers are released even when decoding throws", async () => {
  const { engine, raw } = await loadEngine();
  const text = "-".repeat(4 * 1024 * 1024);
  failDecoding = true;
  for (let i = 0; i < 64; i++) {
    assert.throws(() => engine.parseDate(text), /decoding failed/);
  }
  failDecoding = false;
  // Held results would need 64 x 4 MiB by now.
  assert.ok(raw.memory.buffer.byteLength < 64 * 1024 * 1024, `${raw.memory.buffer.byteLength}`);
  assert.equal(engine.parseDate("20240115T103000"), "2024-01-15T10:30:00");
});
