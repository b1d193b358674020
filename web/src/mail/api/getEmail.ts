// Reading one server message for the reader, the composer and the
// prefetcher, from the fastest source that has it: the offline store, the
// engine cache while offline, the raw message parsed natively, and last the
// server's folderRead. What came from the server is stored for next time.

import { getZENROClient } from "../../core/client";
import { isDesktopMode } from "../../core/desktopBridge";
import { getErrorMessage } from "../../core/errors";
import { hasNativeBridge } from "../../core/native";
import { OVK_ACCOUNT } from "../../offline/folderKeys";
import { offlineMode } from "../../offline/gate";
import { bodyGet } from "../../offline/store";
import { getDesktopCachedEmails, isDesktopCacheReady } from "../cache/desktopCache";
import { openFolder } from "./folders";
import { parseFullEmail, readSmime, type EmailBodyContent, type MailAttachment } from "./fullEmail";
import { fetchRawEmlBody } from "./rawEmlBody";
import { isServerPartId, storeInBackground, storedContent } from "./storedBody";

export const NOT_CACHED_TEXT = "(This email's body was not cached before going offline.)";
const READ_LIMIT = "10000000";
const CERTIFICATE_LIMIT = "100000";

const mentionsCid = (html: string | undefined) => /cid:/i.test(html ?? "");

async function fromStore(folder: string, uid: string): Promise<EmailBodyContent | null> {
  try {
    return storedContent(await bodyGet(OVK_ACCOUNT, folder, uid));
  } catch (err) {
    console.warn(
      `[getEmail] offline store read failed for ${folder}:${uid}:`,
      getErrorMessage(err),
    );
    return null;
  }
}

/** The engine cache's copy while offline, else the placeholder; never the server. */
function whileOffline(folder: string, uid: string): EmailBodyContent {
  try {
    if (isDesktopMode() && isDesktopCacheReady()) {
      const entry = getDesktopCachedEmails(folder).find((e) => String(e.uid ?? e.UID) === uid);
      const htmlBody = typeof entry?.htmlBody === "string" ? entry.htmlBody : "";
      const textBody = typeof entry?.textBody === "string" ? entry.textBody : "";
      if (entry && (htmlBody || textBody)) {
        const content: EmailBodyContent = {
          htmlBody,
          textBody,
          attachments: Array.isArray(entry.attachments)
            ? (entry.attachments as MailAttachment[])
            : [],
        };
        if (entry.headers && typeof entry.headers === "object")
          content.headers = entry.headers as Record<string, string>;
        return content;
      }
    }
  } catch (err) {
    console.warn(
      `[getEmail] engine cache lookup failed for ${folder}:${uid}:`,
      getErrorMessage(err),
    );
  }
  return { htmlBody: "", textBody: NOT_CACHED_TEXT, attachments: [] };
}

async function fromRawMessage(folder: string, uid: string): Promise<EmailBodyContent | null> {
  try {
    const { fetchAndParseRawMime } = await import("./rawMime");
    const raw = await fetchAndParseRawMime(folder, uid);
    const attachments = (raw.attachments ?? []) as unknown as MailAttachment[];
    if (!(raw.htmlBody || raw.textBody)) return null;
    // A signature to verify, inline images or part ids the server's URLs
    // cannot address: the server's own read serves these better.
    if (raw.smime?.needsVerification === true) return null;
    if (mentionsCid(raw.htmlBody)) return null;
    if (attachments.some((a) => !isServerPartId(a.partId))) return null;
    const content: EmailBodyContent = {
      htmlBody: raw.htmlBody ?? "",
      textBody: raw.textBody ?? "",
      attachments,
    };
    if (raw.headers) content.headers = raw.headers;
    if (raw.messageId) content.messageId = raw.messageId;
    if (raw.references) content.references = raw.references;
    if (raw.smime) content.smime = { encrypted: false, ...raw.smime };
    storeInBackground(folder, uid, content);
    return content;
  } catch (err) {
    console.warn(`[getEmail] raw message of ${folder}:${uid} not used:`, getErrorMessage(err));
    return null;
  }
}

function rawEmlUrl(handle: string, uid: string): string {
  const client = getZENROClient();
  return `${client.getBaseUrl()}/Session/${client.getSessionId()}/MIME/${encodeURIComponent(handle)}/${uid}-*-B/raw.eml`;
}

async function readCertificate(
  handle: string,
  uid: string,
  content: EmailBodyContent,
): Promise<void> {
  try {
    const { data } = await getZENROClient().request("folderRead", {
      folder: handle,
      UID: uid,
      x509: "base64",
      totalSizeLimit: CERTIFICATE_LIMIT,
    });
    const again = readSmime(data);
    if (!again || !content.smime) return;
    for (const key of ["x509Base64", "signerEmail", "signerName"] as const) {
      if (again[key]) content.smime[key] = again[key];
    }
  } catch (err) {
    console.warn(`[getEmail] certificate of ${handle}:${uid} not read:`, getErrorMessage(err));
  }
}

async function fromServer(folder: string, uid: string): Promise<EmailBodyContent> {
  let handle: string;
  let content: EmailBodyContent;
  try {
    handle = await openFolder(folder);
    const { data } = await getZENROClient().request("folderRead", {
      folder: handle,
      UID: uid,
      totalSizeLimit: READ_LIMIT,
    });
    content = parseFullEmail(data, folder, uid);
  } catch (err) {
    console.error(`[getEmail] Error fetching ${folder}:${uid}:`, err);
    throw err;
  }
  if (!content.htmlBody && !content.textBody) {
    Object.assign(content, await fetchRawEmlBody(rawEmlUrl(handle, uid)));
  }
  if (content.smime?.signed && !content.smime.x509Base64)
    await readCertificate(handle, uid, content);
  if (!offlineMode.value) storeInBackground(folder, uid, content);
  return content;
}

/** The full content of a server message; fails only when the server's read fails. */
export async function getEmail(folder: string, uid: string): Promise<EmailBodyContent> {
  // The offline store and the raw road are the desktop program's.
  const native = hasNativeBridge();
  if (native) {
    const stored = await fromStore(folder, uid);
    if (stored) return stored;
  }
  if (offlineMode.value) return whileOffline(folder, uid);
  if (native) {
    const raw = await fromRawMessage(folder, uid);
    if (raw) return raw;
  }
  return fromServer(folder, uid);
}
