// A full-size mailbox in the WebAssembly module: memory has to grow well past
// its initial size while the items are indexed and searched.
import assert from "node:assert/strict";
import { test } from "node:test";

import { loadEngine } from "./engine_module.mjs";
import { serverItemsJson } from "./server_items.mjs";

const COUNT = 50000;

test("50,000 entries are indexed and searched", async () => {
  const { engine, raw } = await loadEngine();
  assert.equal(engine.cacheInit("user"), true);
  const items = serverItemsJson(0, COUNT);
  assert.equal(engine.cacheIndexAndStore(items, "INBOX", "user"), COUNT);
  assert.equal(engine.cacheGetEmailCount("INBOX"), COUNT);
  assert.ok(raw.memory.buffer.byteLength > 16 * 1024 * 1024);

  const reports = JSON.parse(engine.cacheSearch(JSON.stringify({ query: "QUARTERLY", limit: 10 })));
  assert.equal(reports.total, COUNT / 10);
  assert.equal(reports.results.length, 10);
  assert.ok(reports.results.every((r) => r.subjectLower.includes("quarterly report")));

  const unreadLabelled = JSON.parse(
    engine.cacheSearch(
      JSON.stringify({ filters: { read: true, labels: ["$Label1"] }, sortField: "size", limit: 1 }),
    ),
  );
  assert.equal(unreadLabelled.total, COUNT / 2);
  assert.equal(unreadLabelled.results[0].uid, String(COUNT - 1));

  const stats = JSON.parse(engine.cacheGetStats());
  assert.equal(stats.emailCount, COUNT);
  engine.cacheShutdown();
});
