// Where an attachment's bytes come from: the session's MIME URLs of server
// messages, the download URL of a stored file, and the IMAP account commands.
// Session URLs are read with a download that fails on a non-success answer, so
// an error page is never taken for the file's bytes.
import { accountIdForFolder, mailboxForFolder } from "../../../offline/folderKeys";
import { getDownloadUrl } from "../../../files/storage";
import { imapApi } from "../../imap";
import { mimeRoot } from "../../move/download";

const enc = encodeURIComponent;

/** A part of a server message: "<folder>-MM-1/<uid>-<part>-B/<name>". */
export function serverPartUrl(folder: string, uid: string, partId: string, name: string): string {
  return `${mimeRoot()}${enc(folder)}-MM-1/${uid}-${partId}-B/${enc(name)}`;
}

/** A whole server message: "<folder>/<uid>/". */
export function serverMessageUrl(folder: string, uid: string): string {
  return `${mimeRoot()}${enc(folder)}/${uid}/`;
}

/** The URL a part (or, without a part id, the whole message) opens from. */
export function serverOpenUrl(folder: string, uid: string, partId: string, name: string): string {
  const item = partId ? `${uid}-${partId}-B` : `${uid}-B`;
  return `${mimeRoot()}${enc(folder)}-MM-1/${item}/${enc(name)}`;
}

export function storageFileUrl(serverPath: string): string {
  const url = getDownloadUrl(serverPath);
  if (!url) throw new Error("No active session");
  return url;
}

/** The raw bytes of a whole IMAP message, or null when it has none. */
export async function imapMessageBase64(mailbox: string, uid: string): Promise<string | null> {
  const data = await imapApi.getAttachmentBase64(
    accountIdForFolder(mailbox),
    mailboxForFolder(mailbox),
    uid,
    "raw",
  );
  return data.size > 0 ? data.data_base64 : null;
}

/** The bytes of the given parts of one IMAP message, by part id; empty parts are left out. */
export async function imapPartsBase64(
  mailbox: string,
  uid: string,
  partIds: string[],
): Promise<Map<string, string>> {
  const { attachments } = await imapApi.getAttachmentsBatch(
    accountIdForFolder(mailbox),
    mailboxForFolder(mailbox),
    uid,
    partIds,
  );
  const found = new Map<string, string>();
  for (const part of attachments) {
    if (part.size > 0 && partIds.includes(part.part_id)) found.set(part.part_id, part.data_base64);
  }
  return found;
}
