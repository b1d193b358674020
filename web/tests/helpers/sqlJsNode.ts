import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { readFile } from "node:fs/promises";
import type { SqlDatabase, SqlJs } from "../../src/mail/localindex/sqlJs";

const require = createRequire(import.meta.url);
const distDir = path.dirname(require.resolve("sql.js"));
const initSqlJs = require("sql.js") as (config: { wasmBinary: Uint8Array }) => Promise<SqlJs>;

/** The test server's index files (see testing/zenro-server/index). */
export const indexDir = path.resolve(__dirname, "../../../testing/zenro-server/index");
export const indexFile = (name: string) => readFile(path.join(indexDir, name));

let sql: Promise<SqlJs> | null = null;
export const nodeSqlJs = () =>
  (sql ??= initSqlJs({ wasmBinary: readFileSync(path.join(distDir, "sql-wasm.wasm")) }));

export async function openIndexFile(name: string): Promise<SqlDatabase> {
  const SQL = await nodeSqlJs();
  return new SQL.Database(await indexFile(name));
}

/**
 * Makes the page's sql.js loader find sql.js as if its script had run;
 * answers the module file addresses the loader asked for.
 */
export function provideSqlJsToPage(): string[] {
  const located: string[] = [];
  window.initSqlJs = async (config) => {
    located.push(config.locateFile("sql-wasm-browser.wasm"));
    return nodeSqlJs();
  };
  return located;
}
