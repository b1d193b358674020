// The prefetch of one message: its body and header record into the offline
// store, then each attachment within the size cap; and the prefetch of one
// attachment on its own. Server and IMAP folders read through their own APIs.
import { peekZENROClient } from "../core/client";
import { getErrorMessage } from "../core/errors";
import type { EmailBodyContent, MailAttachment } from "../mail/api/fullEmail";
import { bodiesHeadersJson } from "../mail/api/storedBody";
import type { ImapAddress, ImapMessageDetail } from "../mail/imap/types";
import { config } from "./config";
import { accountIdForFolder, isImapFolder, mailboxForFolder, OVK_ACCOUNT } from "./folderKeys";
import { offlineMode } from "./gate";
import { bumpQuotaCheck } from "./quota";
import type { QueuedJob } from "./scheduler";
import { attachmentHas, attachmentPut, bodyPut } from "./store";

const MIB = 1_048_576;
const IMAP_GONE = /no such message|does not exist|not found|invalid uid|expunged/i;
const SERVER_GONE = /mailbox message is not found|no such message|does not exist/i;
const CANONICAL = new Map(
  [
    "Subject",
    "From",
    "To",
    "Cc",
    "Bcc",
    "Date",
    "Message-ID",
    "References",
    "In-Reply-To",
    "Reply-To",
  ].map((name) => [name.toLowerCase(), name]),
);

/** An attachment as the header record keeps it: server fields plus the IMAP aliases. */
export type PrefetchAttachment = MailAttachment & {
  id?: string;
  name?: string;
  contentType?: string;
};

interface ReadMessage {
  content: EmailBodyContent;
  attachments: PrefetchAttachment[];
}

interface Target {
  folder: string;
  uid: string;
  account: string;
}

const tombstone = (reason: string) => JSON.stringify({ tombstone: true, reason, at: 0 });

/** Leaves a tombstone for a message that is gone and drops it from the desktop cache. */
async function markGone(target: Target, reason: string): Promise<void> {
  await bodyPut(target.account, target.folder, target.uid, null, null, null, tombstone(reason));
  try {
    const { isDesktopCacheReady, removeDesktopCachedEmail } =
      await import("../mail/cache/desktopCache");
    if (isDesktopCacheReady()) removeDesktopCachedEmail(target.folder, target.uid);
  } catch (err) {
    console.warn("[mail-prefetch] desktop cache removal failed:", getErrorMessage(err));
  }
}

type ImapApi = (typeof import("../mail/imap/imapApi"))["imapApi"];

async function loadImapApi(): Promise<ImapApi> {
  try {
    return (await import("../mail/imap/imapApi")).imapApi;
  } catch (err) {
    throw new Error("imap bridge unavailable: " + getErrorMessage(err, String(err)), {
      cause: err,
    });
  }
}

const addressText = (list: ImapAddress[] | undefined): string =>
  (list ?? []).map((a) => (a.name ? `${a.name} <${a.email}>` : a.email)).join(", ");

/** Canonical names for the well-known headers; the first value of a name wins. */
export function imapHeaders(message: ImapMessageDetail): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const [name, value] of message.headers ?? []) {
    const key = CANONICAL.get(name.toLowerCase()) ?? name;
    if (!(key in headers)) headers[key] = value;
  }
  const parsed: Record<string, string> = {
    Subject: message.subject ?? "",
    From: addressText(message.from),
    To: addressText(message.to),
    Cc: addressText(message.cc),
    Date: message.date ?? "",
  };
  for (const [key, value] of Object.entries(parsed)) {
    if (!(key in headers) && value) headers[key] = value;
  }
  return headers;
}

export function imapAttachments(message: ImapMessageDetail): PrefetchAttachment[] {
  return (message.attachments ?? []).map((a) => {
    const filename = a.filename || "attachment";
    const type = a.content_type || "application/octet-stream";
    const out: PrefetchAttachment = {
      partId: a.id,
      id: a.id,
      filename,
      name: filename,
      contentType: type,
      type,
      size: a.size,
    };
    if (a.content_id) out.contentID = a.content_id;
    if (a.inline) out.disposition = "inline";
    return out;
  });
}

async function readImap(target: Target): Promise<ReadMessage> {
  const api = await loadImapApi();
  let message: ImapMessageDetail;
  try {
    message = await api.getMessage(target.account, mailboxForFolder(target.folder), target.uid);
  } catch (err) {
    if (IMAP_GONE.test(getErrorMessage(err, String(err)))) await markGone(target, "imap-not-found");
    throw err;
  }
  const headers = imapHeaders(message);
  const attachments = imapAttachments(message);
  const content: EmailBodyContent = {
    htmlBody: message.html_body ?? "",
    textBody: message.text_body ?? "",
    attachments,
    headers,
  };
  if (headers["Message-ID"]) content.messageId = headers["Message-ID"];
  if (headers.References) content.references = headers.References;
  return { content, attachments };
}

async function readServer(target: Target): Promise<ReadMessage> {
  // Before the sign-in of an offline start the reader answers a placeholder,
  // which must not be stored as the body.
  if (offlineMode.value) throw new Error("server not signed in yet (offline start)");
  const { getEmail } = await import("../mail/api/getEmail");
  let content: EmailBodyContent;
  try {
    content = await getEmail(target.folder, target.uid);
  } catch (err) {
    if (SERVER_GONE.test(getErrorMessage(err, String(err))))
      await markGone(target, "server-not-found");
    throw err;
  }
  return { content, attachments: content.attachments ?? [] };
}

/** The byte count of standard base64 text. */
const base64Bytes = (b64: string): number => {
  const clean = b64.replace(/\s+/g, "");
  const padding = clean.endsWith("==") ? 2 : clean.endsWith("=") ? 1 : 0;
  return Math.floor((clean.length * 3) / 4) - padding;
};

/**
 * A server attachment's bytes from the session's MIME URL: first through the
 * folder handle, then through the plain folder name.
 */
export async function fetchServerAttachment(
  folder: string,
  uid: string,
  partId: string,
  filename: string,
): Promise<Uint8Array> {
  const client = peekZENROClient();
  if (!client) throw new Error("ZENRO client unavailable");
  const base = client.getBaseUrl();
  const sessionId = client.getSessionId();
  if (!base || !sessionId) throw new Error("session not ready for attachment fetch");
  const tail = `/${encodeURIComponent(uid)}-${encodeURIComponent(partId)}-B/${encodeURIComponent(filename)}`;
  const root = `${base}/Session/${sessionId}/MIME/`;
  let response = await fetch(`${root}${encodeURIComponent(folder)}-MM-1${tail}`, {
    credentials: "include",
  });
  if (!response.ok) {
    response = await fetch(`${root}${encodeURIComponent(folder)}${tail}`, {
      credentials: "include",
    });
  }
  if (!response.ok) throw new Error(`HTTP ${response.status} fetching ${folder}:${uid}:${partId}`);
  return new Uint8Array(await response.arrayBuffer());
}

export interface AttachmentRef {
  folder: string;
  uid: string;
  partId: string;
  filename?: string;
  mime?: string;
  size?: number;
}

/** Fetches and stores one attachment; `emptyText` is the IMAP failure for no data. */
async function storeAttachment(ref: AttachmentRef, emptyText: string): Promise<void> {
  const account = accountIdForFolder(ref.folder);
  const filename = ref.filename || "attachment";
  const declared = typeof ref.size === "number" && ref.size > 0 ? ref.size : undefined;
  const common = {
    accountId: account,
    folder: ref.folder,
    uid: ref.uid,
    partId: ref.partId,
    filename,
    mime: ref.mime ?? null,
  };
  if (isImapFolder(ref.folder)) {
    const api = await loadImapApi();
    const answer = await api.getAttachmentBase64(
      account,
      mailboxForFolder(ref.folder),
      ref.uid,
      ref.partId,
    );
    if (!answer?.data_base64) throw new Error(emptyText);
    const dataB64 = answer.data_base64;
    await attachmentPut({ ...common, size: declared ?? base64Bytes(dataB64), dataB64 });
  } else {
    const data = await fetchServerAttachment(ref.folder, ref.uid, ref.partId, filename);
    await attachmentPut({ ...common, size: declared ?? data.byteLength, data });
  }
  bumpQuotaCheck();
}

const capBytes = () => config.attachmentCapMB * MIB;

async function prefetchAttachments(
  folder: string,
  uid: string,
  attachments: PrefetchAttachment[],
): Promise<void> {
  const cap = capBytes();
  const account = accountIdForFolder(folder);
  const tally = { succ: 0, fail: 0, skipHas: 0, skipNoPart: 0, skipSize: 0 };
  for (const a of attachments) {
    const partId = a.partId ?? a.id;
    if (!partId) {
      tally.skipNoPart += 1;
      continue;
    }
    if (typeof a.size === "number" && a.size > 0 && a.size > cap) {
      tally.skipSize += 1;
      continue;
    }
    try {
      if (await attachmentHas(account, folder, uid, partId)) {
        tally.skipHas += 1;
        continue;
      }
      const ref = {
        folder,
        uid,
        partId,
        filename: a.filename || a.name,
        mime: a.type || a.contentType,
        size: a.size,
      };
      await storeAttachment(ref, "empty attachment payload");
      tally.succ += 1;
    } catch (err) {
      tally.fail += 1;
      console.warn(
        `[mail-prefetch] attachment failed ${folder}:${uid}:${partId} — ${getErrorMessage(err, String(err))}`,
      );
    }
  }
  if (attachments.length > 0) {
    console.log(
      `[mail-prefetch] mail ${folder}:${uid} DONE — atts total=${attachments.length} ` +
        `succ=${tally.succ} fail=${tally.fail} skipHas=${tally.skipHas} ` +
        `skipNoPart=${tally.skipNoPart} skipSize=${tally.skipSize} capMB=${config.attachmentCapMB}`,
    );
  }
}

export async function runMailBody(job: QueuedJob): Promise<void> {
  const folder = String(job.payload.folder);
  const uid = String(job.payload.uid);
  const target = { folder, uid, account: accountIdForFolder(folder) };
  const { content, attachments } = isImapFolder(folder)
    ? await readImap(target)
    : await readServer({ ...target, account: OVK_ACCOUNT });
  await bodyPut(
    target.account,
    folder,
    uid,
    content.htmlBody || null,
    content.textBody || null,
    null,
    bodiesHeadersJson(content),
  );
  window.dispatchEvent(
    new CustomEvent("norva:body-cached", {
      detail: {
        folder,
        uid,
        html: content.htmlBody,
        text: content.textBody,
        attachments,
        headers: content.headers,
      },
    }),
  );
  await prefetchAttachments(folder, uid, attachments);
}

export async function runMailAttachment(job: QueuedJob): Promise<void> {
  const p = job.payload;
  const ref: AttachmentRef = {
    folder: String(p.folder),
    uid: String(p.uid),
    partId: String(p.partId),
    filename: typeof p.filename === "string" ? p.filename : undefined,
    mime: typeof p.mime === "string" ? p.mime : undefined,
    size: typeof p.size === "number" ? p.size : undefined,
  };
  if (await attachmentHas(accountIdForFolder(ref.folder), ref.folder, ref.uid, ref.partId)) return;
  await storeAttachment(ref, `empty attachment payload for ${ref.folder}:${ref.uid}:${ref.partId}`);
}
