// One-time codes through the glue: the clock is Date.now, the window crosses
// as a 32-bit integer, and secrets do not come from Math.random.
import assert from "node:assert/strict";
import { before, test } from "node:test";

import { loadEngine } from "./engine_module.mjs";

const SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
let engine;
before(async () => {
  ({ engine } = await loadEngine());
});

test("verifyTotpCode answers a boolean for the time Date.now gives", () => {
  const realNow = Date.now;
  try {
    Date.now = () => 59000;
    assert.equal(engine.verifyTotpCode(SECRET, "287082", 0), true);
    Date.now = () => 1111111109000;
    assert.equal(engine.verifyTotpCode(SECRET, "287082", 0), false);
    assert.equal(engine.verifyTotpCode(SECRET, "081804", 0), true);
    // The neighbouring step's code is two steps away from 1111111169 s.
    Date.now = () => 1111111169000;
    assert.equal(engine.verifyTotpCode(SECRET, "081804", 1.9), false);
    assert.equal(engine.verifyTotpCode(SECRET, "081804", 2.9), true);
  } finally {
    Date.now = realNow;
  }
});

test("generateTotpSecret gives 16 base32 characters from a secure source", () => {
  const realRandom = Math.random;
  try {
    Math.random = () => 0.5;
    const a = engine.generateTotpSecret();
    const b = engine.generateTotpSecret();
    assert.match(a, /^[A-Z2-7]{16}$/);
    assert.match(b, /^[A-Z2-7]{16}$/);
    assert.notEqual(a, b);
  } finally {
    Math.random = realRandom;
  }
});
