// Times each field mode of the index search on the page's main thread over a
// 100,000-row mail.db and leaves the timings on the window for the runner.
import { search } from "../../../web/src/mail/localindex/queries";
import type { SqlJs } from "../../../web/src/mail/localindex/sqlJs";
import { buildMailIndex, FIELD_QUERIES } from "../mailIndexWorkload";

declare global {
  interface Window {
    __benchResult?: Record<string, number[]>;
  }
}

const initSqlJs = window.initSqlJs as unknown as (config: {
  locateFile: () => string;
}) => Promise<SqlJs>;
const SQL = await initSqlJs({
  locateFile: () => "/web/node_modules/sql.js/dist/sql-wasm-browser.wasm",
});
const db = buildMailIndex(SQL);

const result: Record<string, number[]> = {};
for (const [mode, query, options] of FIELD_QUERIES) {
  search(db, query, options); // warm-up
  const rounds: number[] = [];
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    search(db, query, options);
    rounds.push(performance.now() - start);
  }
  result[`${mode}: "${query}"`] = rounds;
}
window.__benchResult = result;
