// Loads sql.js once per page: its browser script and module file are served
// beside the page's scripts ("sql-wasm-browser.js", "sql-wasm.wasm").

import { assetBase } from "../../core/engine";
import type { SqlValue } from "./columns";

export interface SqlStatement {
  bind(values: SqlValue[]): boolean;
  step(): boolean;
  getAsObject(): Record<string, SqlValue>;
  free(): boolean;
}

export interface SqlDatabase {
  exec(sql: string, params?: SqlValue[]): Array<{ columns: string[]; values: SqlValue[][] }>;
  run(sql: string, params?: SqlValue[]): SqlDatabase;
  prepare(sql: string): SqlStatement;
  export(): Uint8Array;
  close(): void;
  getRowsModified(): number;
}

export interface SqlJs {
  Database: new (data?: Uint8Array) => SqlDatabase;
}

type InitSqlJs = (config: { locateFile: (file: string) => string }) => Promise<SqlJs>;

declare global {
  interface Window {
    initSqlJs?: InitSqlJs;
  }
}

export const SQL_SCRIPT = "sql-wasm-browser.js";
export const SQL_WASM = "sql-wasm.wasm";

let loading: Promise<SqlJs> | null = null;

function addScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = src;
    script.onload = () => resolve();
    script.onerror = () => reject(new Error(`${SQL_SCRIPT} could not be loaded`));
    document.head.appendChild(script);
  });
}

async function load(): Promise<SqlJs> {
  const base = assetBase();
  if (!window.initSqlJs) await addScript(base + SQL_SCRIPT);
  if (!window.initSqlJs) throw new Error(`${SQL_SCRIPT} did not define initSqlJs`);
  return window.initSqlJs({ locateFile: () => base + SQL_WASM });
}

/** sql.js, loaded on first use; a failed load is tried again next time. */
export function loadSqlJs(): Promise<SqlJs> {
  loading ??= load().catch((err: unknown) => {
    loading = null;
    throw err;
  });
  return loading;
}
