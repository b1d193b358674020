// Inline images of a message refer to its parts as "cid:<content id>"; the
// viewer and the composer show them through the session's part URLs.
import { getZENROClient } from "../core/client";

export interface CidMessage {
  uid: string;
  folder?: string;
  attachments?: Array<{ contentID?: string; partId: string; filename: string }>;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** `html` with each "cid:" reference to a part with a content id replaced by the part's URL. */
export function resolveCidUrls(html: string, message: CidMessage): string {
  const client = getZENROClient();
  const folder = encodeURIComponent(message.folder || "INBOX");
  const base = `${client.getBaseUrl()}/Session/${client.getSessionId()}/MIME/${folder}-MM-1/`;
  let out = html;
  for (const part of message.attachments ?? []) {
    const id = (part.contentID ?? "").replace(/^<|>$/g, "");
    if (!id) continue;
    const url = `${base}${message.uid}-${part.partId}-B/${encodeURIComponent(part.filename)}`;
    // The id ends where a URL in an attribute or a CSS url() would end.
    const pattern = new RegExp(`cid:${escapeRegExp(id)}(?=["'\\s)>]|$)`, "gi");
    out = out.replace(pattern, () => url);
  }
  return out;
}
