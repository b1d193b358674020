// Inline images of a message refer to its parts as "cid:<content id>"; the
// viewer and the composer show them through the session's part URLs.
import { getZENROClient } from "../core/client";

export interface CidMessage {
  uid: string;
  folder?: string;
  attachments?: Array<{ contentID?: string; partId: string; filename: string }>;
}

// A reference ends where a URL in an attribute or a CSS url() would end.
const CID_REFERENCE = /cid:([^"'\s)>]+)/gi;

/** The session URL of one part of a server message. */
export function mimePartUrl(folder: string, uid: string, partId: string, filename: string): string {
  const client = getZENROClient();
  const box = encodeURIComponent(folder);
  return `${client.getBaseUrl()}/Session/${client.getSessionId()}/MIME/${box}-MM-1/${uid}-${partId}-B/${encodeURIComponent(filename)}`;
}

/** `html` with each "cid:" reference to a part with a content id replaced by the part's URL. */
export function resolveCidUrls(html: string, message: CidMessage): string {
  const folder = message.folder || "INBOX";
  // Ids compare in any case; the first part with an id wins. One pass over the body.
  const urls = new Map<string, string>();
  for (const part of message.attachments ?? []) {
    const id = (part.contentID ?? "").replace(/^<|>$/g, "").toLowerCase();
    if (!id || urls.has(id)) continue;
    urls.set(id, mimePartUrl(folder, message.uid, part.partId, part.filename));
  }
  if (urls.size === 0) return html;
  return html.replace(CID_REFERENCE, (match, id: string) => urls.get(id.toLowerCase()) ?? match);
}
