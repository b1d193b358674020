// The attachments of an outgoing message: references for a send through the
// server, base64 bytes for a send through an IMAP account. Every source fails
// alone: its failure is logged and that attachment is left out.
import { base64ToBytes, bytesToBase64 } from "../../../core/base64";
import { isImapFolder } from "../../../offline/folderKeys";
import { downloadBase64 } from "../../move/download";
import type { ComposerAttachment } from "../registry";
import { uploadAttachment } from "../uploads";
import { splitType, storageTypeOf } from "./mimeTypes";
import {
  imapMessageBase64,
  imapPartsBase64,
  serverMessageUrl,
  serverPartUrl,
  storageFileUrl,
} from "./sources";
import { readStagedBlob } from "./stagingStore";

const OCTET_STREAM = "application/octet-stream";

/** An attachment as a server send refers to it. */
export interface ServerAttachmentRef {
  name: string;
  size: number;
  uploadId?: string;
  accountStoragePath?: string;
  mailbox?: string;
  UID?: number;
  partId?: string;
  contentID?: string;
  type?: string;
  subType?: string;
  disposition?: "attachment";
}

/** An attachment of an IMAP send, bytes included. */
export interface ImapSendAttachment {
  filename: string;
  content_type: string;
  data_base64: string;
}

const isWholeMessage = (a: ComposerAttachment) =>
  a.isCompleteMessage === true && a.mailbox !== undefined && a.uid !== undefined;
const isMessagePart = (a: ComposerAttachment) =>
  !a.isCompleteMessage && a.mailbox !== undefined && a.uid !== undefined && !!a.partId;

async function uploaded(
  a: ComposerAttachment,
  bytes: Blob,
  what: string,
): Promise<ServerAttachmentRef | null> {
  const type = a.type || OCTET_STREAM;
  try {
    const file = bytes instanceof File ? bytes : new File([bytes], a.name, { type });
    const uploadId = await uploadAttachment(file);
    return { name: a.name, size: a.size, uploadId, ...splitType(type), disposition: "attachment" };
  } catch (err) {
    console.error(`[uploadLocalAttachments] ${what} upload failed:`, err);
    return null;
  }
}

async function stagedFile(a: ComposerAttachment): Promise<Blob> {
  const bytes = base64ToBytes(await readStagedBlob(a.stagedKey!));
  return new File([bytes as BlobPart], a.name, { type: a.type || OCTET_STREAM });
}

/** The server references of the attachments, in list order; local bytes are uploaded first. */
export async function uploadLocalAttachments(
  attachments: readonly ComposerAttachment[],
): Promise<ServerAttachmentRef[]> {
  const refs: ServerAttachmentRef[] = [];
  for (const a of attachments) {
    let ref: ServerAttachmentRef | null = null;
    if (a.stagedKey !== undefined) {
      const file = await stagedFile(a).catch((err: unknown) => {
        console.error("[uploadLocalAttachments] staged-blob upload failed:", err);
        return null;
      });
      if (file) ref = await uploaded(a, file, "staged-blob");
    } else if (a.serverPath !== undefined) {
      const type = a.type || storageTypeOf(a.name);
      ref = {
        name: a.name,
        size: a.size,
        accountStoragePath: a.serverPath.replace(/^\//, ""),
        ...(type ? splitType(type) : {}),
        disposition: "attachment",
      };
    } else if (isWholeMessage(a)) {
      ref = { name: a.name, size: a.size, mailbox: a.mailbox, UID: Number(a.uid) };
    } else if (isMessagePart(a)) {
      ref = {
        name: a.name,
        size: a.size,
        mailbox: a.mailbox,
        UID: Number(a.uid),
        partId: a.partId,
        contentID: a.contentId,
        ...splitType(a.type || OCTET_STREAM),
      };
    } else if (a.file) {
      ref = await uploaded(a, a.file, "local-file");
    }
    if (ref) refs.push(ref);
  }
  return refs;
}

const item = (a: ComposerAttachment, data: string, type = a.type): ImapSendAttachment => ({
  filename: a.name,
  content_type: type || OCTET_STREAM,
  data_base64: data,
});

/** Runs one source; its failure is logged and answers null. */
async function tryRead<T>(what: string, a: ComposerAttachment, read: () => Promise<T>) {
  try {
    return await read();
  } catch (err) {
    console.error(`[collectImapAttachments] ${what} failed for ${a.name}:`, err);
    return null;
  }
}

/** The attachments of an IMAP send with their bytes, gathered pass by pass. */
export async function collectImapAttachments(
  attachments: readonly ComposerAttachment[],
): Promise<ImapSendAttachment[]> {
  const out: ImapSendAttachment[] = [];
  const list = await Promise.all(
    attachments.map(async (a) => {
      if (a.stagedKey === undefined) return a;
      const data = await tryRead("reading staged bytes", a, () => readStagedBlob(a.stagedKey!));
      return data === null ? a : { ...a, data_base64: data };
    }),
  );
  for (const a of list)
    if (a.data_base64 !== undefined && !a.file) out.push(item(a, a.data_base64));
  for (const a of list) {
    if (!a.file) continue;
    const file = a.file;
    const data = await tryRead("reading the file", a, async () =>
      bytesToBase64(new Uint8Array(await file.arrayBuffer())),
    );
    if (data !== null) out.push(item(a, data));
  }
  // Entries whose bytes are on hand are never fetched again.
  const own = (a: ComposerAttachment) =>
    a.stagedKey !== undefined || a.data_base64 !== undefined || a.file !== undefined;
  const inImap = (a: ComposerAttachment) => !own(a) && isImapFolder(a.mailbox!);
  for (const a of list) {
    if (!isWholeMessage(a) || !inImap(a)) continue;
    const data = await tryRead("reading the message", a, () =>
      imapMessageBase64(a.mailbox!, a.uid!),
    );
    if (data) out.push(item(a, data, "message/rfc822"));
  }
  const groups = new Map<string, ComposerAttachment[]>();
  for (const a of list) {
    if (!isMessagePart(a) || !inImap(a)) continue;
    const key = JSON.stringify([a.mailbox, a.uid]);
    groups.set(key, [...(groups.get(key) ?? []), a]);
  }
  for (const group of groups.values()) {
    const [{ mailbox, uid }] = group;
    const parts = await tryRead("reading the parts", group[0], () =>
      imapPartsBase64(
        mailbox!,
        uid!,
        group.map((a) => a.partId!),
      ),
    );
    for (const a of group) {
      const data = parts?.get(a.partId!);
      if (data) out.push(item(a, data));
    }
  }
  for (const a of list) {
    if (a.serverPath === undefined || own(a)) continue;
    const data = await tryRead("reading the stored file", a, () =>
      downloadBase64(storageFileUrl(a.serverPath!)),
    );
    if (data !== null) out.push(item(a, data));
  }
  for (const a of list) {
    const whole = isWholeMessage(a);
    if ((!whole && !isMessagePart(a)) || own(a) || isImapFolder(a.mailbox!)) continue;
    const data = await tryRead("reading the server message", a, () =>
      downloadBase64(
        whole
          ? serverMessageUrl(a.mailbox!, a.uid!)
          : serverPartUrl(a.mailbox!, a.uid!, a.partId!, a.name),
      ),
    );
    if (data !== null) out.push(item(a, data, a.type || "message/rfc822"));
  }
  return out;
}
