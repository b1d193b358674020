import assert from "node:assert/strict";
import { before, test } from "node:test";

import { loadEngine } from "./engine_module.mjs";

let engine;
let raw;
before(async () => {
  ({ engine, raw } = await loadEngine());
});

test("initialising again keeps the one instance", async () => {
  const loads = await Promise.all([loadEngine(), loadEngine()]);
  for (const again of loads) {
    assert.equal(again.raw, raw);
    assert.equal(again.engine.engineVersion(), "0.9.4");
  }
});

test("non-ASCII texts cross both ways unchanged", () => {
  const texts = ["Entwürfe", "Черновики", "下書き", "mail 📨 box", "é"];
  for (const name of texts) {
    assert.deepEqual(JSON.parse(engine.parseOVKDictionary(`{"${name}"=(#7);}`)), { [name]: [7] });
    assert.equal(engine.parseDate(`${name}-x`), `${name}-x`);
  }
  assert.equal(engine.parseDate(""), "");
});

test("a lone surrogate is sent as U+FFFD", () => {
  assert.equal(engine.parseDate("a\uD800-b"), "a\uFFFD-b");
});

test("numbers cross with the integer conversions", () => {
  assert.equal(engine.formatZENRODate(2026, 1, 8, 9, 5, 7), "20260108T090507");
  assert.equal(engine.formatZENRODate(-5, 1, 1, 0, 0, 0), "-0050101T000000");
  assert.equal(engine.formatZENRODate(2026.9, -1, 1, 0, 0, 0), "2026429496729501T000000");
});

test("texts larger than the initial memory survive its growth", () => {
  const before = raw.memory.buffer.byteLength;
  const big = "ä".repeat(12 * 1024 * 1024) + "-";
  assert.equal(engine.parseDate(big), big);
  assert.ok(raw.memory.buffer.byteLength > before);
  assert.equal(engine.parseDate("20260118T201547Z"), "2026-01-18T20:15:47");
});

test("non-text arguments are refused before any buffer is handed over", () => {
  assert.throws(() => engine.parseDate(undefined), TypeError);
  const before = raw.memory.buffer.byteLength;
  const big = "x".repeat(8 * 1024 * 1024);
  for (let i = 0; i < 16; i++) {
    assert.throws(() => engine.createEmailIndex(big, "INBOX", 42), /argument 3 must be a text/);
  }
  assert.equal(raw.memory.buffer.byteLength, before);
});

test("a fault inside the engine fails the call, and the engine stays usable", () => {
  assert.throws(() => raw.engine_alloc(0xfffffff0, 1), { message: "engine out of memory" });
  assert.equal(engine.parseDate("20240115T103000"), "2024-01-15T10:30:00");
  assert.equal(engine.engineVersion(), "0.9.4");
});
