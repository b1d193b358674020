// The contacts index on the page's main thread: one search per text over
// 20,000 contacts (the address completion waits for each), and storing a
// 10 MB index to IndexedDB, with the longest stretch the page could not
// answer meanwhile.
import { matchExpression } from "../../../web/src/contacts/indexing/matchText";
import { matchRows } from "../../../web/src/contacts/indexing/table";
import { writeCopy } from "../../../web/src/mail/localindex/localCopy";
import type { SqlJs } from "../../../web/src/mail/localindex/sqlJs";
import { buildContactsIndex, SEARCH_TEXTS } from "../contactsIndexWorkload";
import "../pageTiming";

const initSqlJs = window.initSqlJs as unknown as (config: {
  locateFile: () => string;
}) => Promise<SqlJs>;
const SQL = await initSqlJs({
  locateFile: () => "/web/node_modules/sql.js/dist/sql-wasm-browser.wasm",
});

const result: Record<string, number[]> = {};

const db = buildContactsIndex(SQL);
const search = ([text, field]: [string, string | undefined]) =>
  matchRows(db, matchExpression(text, field)!, 200);
search(SEARCH_TEXTS[0]);
result["search over 20,000 contacts, 50 different texts"] = SEARCH_TEXTS.map((entry) => {
  const start = performance.now();
  search(entry);
  return performance.now() - start;
});
db.close();

/** The longest gap between ticks of a 0 ms timer while `work` runs. */
async function longestBlock(work: () => Promise<void>): Promise<number> {
  let last = performance.now();
  let longest = 0;
  let running = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  await work();
  running = false;
  tick();
  return longest;
}

const big = buildContactsIndex(SQL, 20_000, 150);
const bytes = big.export();
result["index file size in MB (not ms)"] = [bytes.length / 1e6];
const exportMs: number[] = [];
const storeMs: number[] = [];
const blockMs: number[] = [];
for (let round = 0; round < 5; round++) {
  const start = performance.now();
  blockMs.push(
    await longestBlock(async () => {
      const exported = big.export();
      exportMs.push(performance.now() - start);
      await writeCopy("bench", exported, "contacts.db");
    }),
  );
  storeMs.push(performance.now() - start);
}
result["store 10 MB: export()"] = exportMs;
result["store 10 MB: until IndexedDB is done"] = storeMs;
result["store 10 MB: longest main-thread block"] = blockMs;
big.close();
window.__benchResult = result;
