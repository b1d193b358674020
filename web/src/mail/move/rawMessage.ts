// The raw RFC 822 text of a server message for a cross move: the session's
// raw-message URLs, the form that answered last tried first, else the
// message rebuilt from its ZENRO reading.
import { base64ToBytes } from "../../core/base64";
import { getErrorMessage } from "../../core/errors";
import { downloadBase64, mimeRoot, serverSession } from "./download";
import { rebuildFromZenro } from "./rebuild";

/** A raw message, and the attachments a rebuild had to leave out. */
export interface OvkRaw {
  base64: string;
  missingAttachments: string[];
}

const SNIFF_BYTES = 1200;
const HEADER_LINE = /^[A-Za-z][A-Za-z0-9-]+:[ \t]*\S/m;
const KNOWN_HEADER = /(?:From|Subject|Date|Message-ID|Received):\s/i;

let winner: { sessionId: string; index: number } | null = null;

/** Whether a downloaded answer is a message rather than a login or error page. */
export function looksLikeMessage(base64: string): boolean {
  const count = Math.min(SNIFF_BYTES, Math.floor((3 * base64.length) / 4));
  let head: string;
  try {
    // Whole groups of four characters decode to whole groups of three bytes.
    const bytes = base64ToBytes(base64.slice(0, Math.ceil(count / 3) * 4));
    head = new TextDecoder().decode(bytes.subarray(0, count));
  } catch {
    return false;
  }
  const start = head.trimStart().toLowerCase();
  if (start.startsWith("<!doctype") || start.startsWith("<html")) return false;
  return HEADER_LINE.test(head) && KNOWN_HEADER.test(head);
}

function candidateUrls(folder: string, uid: string): string[] {
  const root = mimeRoot();
  const box = encodeURIComponent(folder);
  return [`${root}${box}-MM-1/${uid}-P.txt`, `${root}${box}/${uid}-P.txt`];
}

async function tryDownload(url: string): Promise<string | null> {
  try {
    const base64 = await downloadBase64(url);
    return looksLikeMessage(base64) ? base64 : null;
  } catch (err) {
    console.warn("[move] raw download failed:", getErrorMessage(err));
    return null;
  }
}

export async function readOvkRaw(folder: string, uid: string): Promise<OvkRaw> {
  const sessionId = serverSession()?.sessionId ?? "";
  const urls = candidateUrls(folder, uid);
  if (winner && winner.sessionId !== sessionId) winner = null;
  const first = winner?.index;
  if (first !== undefined) {
    const base64 = await tryDownload(urls[first]);
    if (base64 !== null) return { base64, missingAttachments: [] };
    winner = null;
  }
  for (const [index, url] of urls.entries()) {
    if (index === first) continue;
    const base64 = await tryDownload(url);
    if (base64 === null) continue;
    winner = { sessionId, index };
    return { base64, missingAttachments: [] };
  }
  return rebuildFromZenro(folder, uid);
}

/** Base64 of the raw message of a server folder. */
export async function fetchOvkMessageRaw(folder: string, uid: string): Promise<string> {
  return (await readOvkRaw(folder, uid)).base64;
}
