// Times each field mode of the index search on the page's main thread over a
// 100,000-row mail.db and leaves the timings on the window for the runner.
import { search } from "../../../web/src/mail/localindex/queries";
import type { SqlJs } from "../../../web/src/mail/localindex/sqlJs";
import { buildMailIndex, FIELD_QUERIES } from "../mailIndexWorkload";
import { timeRounds } from "../pageTiming";

const initSqlJs = window.initSqlJs as unknown as (config: {
  locateFile: () => string;
}) => Promise<SqlJs>;
const SQL = await initSqlJs({
  locateFile: () => "/web/node_modules/sql.js/dist/sql-wasm-browser.wasm",
});
const db = buildMailIndex(SQL);

const result: Record<string, number[]> = {};
for (const [mode, query, options] of FIELD_QUERIES) {
  result[`${mode}: "${query}"`] = timeRounds(() => search(db, query, options));
}
window.__benchResult = result;
