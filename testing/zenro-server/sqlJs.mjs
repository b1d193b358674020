// sql.js from the front end's packages, loaded once, for the indexes the test
// server builds as SQLite files.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

/**
 * @typedef {{ run(sql: string, params?: unknown[]): void, export(): Uint8Array, close(): void }}
 *   SqlDatabase
 * @typedef {{ Database: new () => SqlDatabase }} SqlJs
 */

const require = createRequire(
  join(dirname(fileURLToPath(import.meta.url)), "../../web/package.json"),
);
/** @type {unknown} */
const sqlJsModule = require("sql.js");
const initSqlJs = /** @type {() => Promise<SqlJs>} */ (sqlJsModule);

/** @type {Promise<SqlJs> | null} */
let loaded = null;

/** The sql.js module, loaded on first use. */
export function loadSqlJs() {
  loaded ??= initSqlJs();
  return loaded;
}
