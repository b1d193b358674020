// The download of a server-built SQLite index from the user's private file
// area: through the native host's download command in the desktop program,
// else the page's fetch.

import { base64ToBytes } from "../../core/base64";
import { getZENROClient } from "../../core/client";
import { isShellApp, shellInvoke } from "../../core/desktopBridge";

const MIN_BYTES = 100;
const SQLITE_HEADER = "SQLite format 3";

/** The bytes of "DOWNLOAD/private/<path>" of the current session. */
export async function downloadPrivateFile(path: string): Promise<Uint8Array> {
  const client = getZENROClient();
  const url = `${client.getSessionURLBase()}Session/${client.getSessionId()}/DOWNLOAD/private/${path}`;
  if (isShellApp()) {
    const base64 = await shellInvoke<string | null>("download_file_base64", { url });
    if (!base64) throw new Error("Failed to load index");
    return base64ToBytes(base64);
  }
  const response = await fetch(url);
  if (!response.ok) {
    console.warn(`[LocalIndex] download of ${path} answered HTTP ${response.status}`);
    throw new Error("Failed to load index");
  }
  return new Uint8Array(await response.arrayBuffer());
}

/** The bytes of "DOWNLOAD/private/index/<file>" of the current session. */
export const downloadIndexFile = (file: string): Promise<Uint8Array> =>
  downloadPrivateFile(`index/${file}`);

/** Why the bytes are no SQLite database, or null when they may be one. */
export function notSqliteReason(bytes: Uint8Array): "too small" | "not SQLite" | null {
  if (bytes.length < MIN_BYTES) return "too small";
  const header = new TextDecoder("latin1").decode(bytes.subarray(0, 16));
  return header.startsWith(SQLITE_HEADER) ? null : "not SQLite";
}
