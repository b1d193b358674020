// An event's busy status is upper-cased as the browser's toUpperCase does it,
// for every code point assigned in the Unicode version of the engine's
// generated tables. Node carries newer tables: later code points are left
// out, and a letter whose upper case was only added later (U+019B, whose
// capital came with Unicode 16) keeps its 15.0 answer, itself.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { before, test } from "node:test";

import { loadEngine } from "./engine_module.mjs";

const unicodeDir = process.env.NORVA_UNICODE_DIR ?? "/usr/share/unicode";

// Code points of DerivedAge.txt ("0041..005A ; 1.1" or "00C5 ; 1.1"), surrogates left out.
function assignedCodePoints() {
  const text = readFileSync(path.join(unicodeDir, "DerivedAge.txt"), "utf8");
  assert.match(text, /^# DerivedAge-15\.0\.0\.txt/, "the tables are generated from Unicode 15.0");
  const points = [];
  for (const line of text.split("\n")) {
    const m = /^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;/.exec(line);
    if (!m) continue;
    const first = parseInt(m[1], 16);
    const last = m[2] ? parseInt(m[2], 16) : first;
    for (let cp = first; cp <= last; cp++) if (cp < 0xd800 || cp > 0xdfff) points.push(cp);
  }
  return points;
}

let engine;
before(async () => {
  ({ engine } = await loadEngine());
});

test("every assigned code point is upper-cased as toUpperCase does", () => {
  const points = assignedCodePoints();
  assert.ok(points.length > 280000);
  const assigned = new Set(points);
  const expected = (text) => {
    const upper = text.toUpperCase();
    return [...upper].every((c) => assigned.has(c.codePointAt(0))) ? upper : text;
  };
  const wrong = [];
  const batch = 8192;
  for (let i = 0; i < points.length; i += batch) {
    const texts = points.slice(i, i + batch).map((cp) => String.fromCodePoint(cp));
    const items = texts.map((t) => ({ _tagName: "event", busystatus: t }));
    const events = JSON.parse(engine.parseCalendarEvents(JSON.stringify(items), ""));
    events.forEach((event, j) => {
      if (event.busyStatus !== expected(texts[j])) wrong.push(texts[j].codePointAt(0).toString(16));
    });
  }
  assert.deepEqual(wrong.slice(0, 20), []);
});
