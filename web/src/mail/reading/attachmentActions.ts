// Viewing, opening with a desktop program, downloading and saving a message's
// attachments, from the nearest source that has them.
import { base64ToBytes, bytesToBase64 } from "../../core/base64";
import { getFileOpenProgram } from "../../core/credentials";
import { isDesktopMode, isShellApp, shellInvoke } from "../../core/desktopBridge";
import { getExtension, viewFetchedBytes } from "../../files/fileTypes";
import {
  accountIdForFolder,
  isImapFolder,
  mailboxForFolder,
  OVK_ACCOUNT,
} from "../../offline/folderKeys";
import { isOnline } from "../../offline/gate";
import { attachmentGet } from "../../offline/store";
import type { MailAttachment } from "../api/mailApi";
import { cacheAttachment, getCachedAttachment, removeCachedAttachment } from "../cache/attachments";
import { imapApi } from "../imap";
import { scheduleBlobRevoke } from "../imap/blobRevoke";
import { attachmentUrl } from "./messageBody";

export const NOT_OFFLINE = "Attachment not available offline";

const MEDIA_TYPES: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  txt: "text/plain",
  html: "text/html",
  htm: "text/html",
  css: "text/css",
  js: "text/javascript",
  json: "application/json",
  xml: "application/xml",
  mp3: "audio/mpeg",
  wav: "audio/wav",
  mp4: "video/mp4",
  webm: "video/webm",
};

/** The attachment's type, else the one its extension names. */
export function mediaTypeOf(att: Pick<MailAttachment, "filename" | "type">): string {
  return att.type || MEDIA_TYPES[getExtension(att.filename)] || "application/octet-stream";
}

const ZIP_EXTENSIONS = new Set(["zip", "docx", "xlsx", "pptx", "odt"]);
const ZIP_TYPE =
  /^application\/(zip|x-zip-compressed|vnd\.openxmlformats-officedocument\.|vnd\.oasis\.opendocument\.text)/;

const startsWith = (bytes: Uint8Array, sig: number[]) => sig.every((b, i) => bytes[i] === b);
const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));

/** Whether stored bytes look like what their type and name promise. */
export function contentMatchesType(bytes: Uint8Array, type: string, filename: string): boolean {
  const ext = getExtension(filename);
  const mime = type.toLowerCase();
  const isHtml = mime === "text/html" || ext === "html" || ext === "htm";
  if (bytes[0] === 0x3c && [0x21, 0x68, 0x48].includes(bytes[1]) && !isHtml) return false;
  if (mime === "application/pdf" || ext === "pdf") return startsWith(bytes, ascii("%PDF"));
  if (mime === "image/png" || ext === "png") return startsWith(bytes, [0x89, ...ascii("PNG")]);
  if (mime === "image/jpeg" || ext === "jpg" || ext === "jpeg")
    return startsWith(bytes, [0xff, 0xd8, 0xff]);
  if (mime === "image/gif" || ext === "gif") return startsWith(bytes, ascii("GIF8"));
  if (ZIP_EXTENSIONS.has(ext) || ZIP_TYPE.test(mime))
    return bytes[0] === 0x50 && bytes[1] === 0x4b && [3, 5, 7].includes(bytes[2]);
  return true;
}

/** The sender's file name as one path segment: no separators, no "..". */
export function safeSaveName(name: string): string {
  const segment = name
    .split(/[/\\]/)
    .filter((part) => part !== "" && part !== "." && part !== "..")
    .join("_")
    .replace(/\.\.+/g, ".");
  return segment || "attachment";
}

export interface AttachmentTarget {
  folder: string;
  uid: string;
  att: MailAttachment;
}

/** Hands the bytes to the desktop program configured for the name. */
async function openWithProgram(bytes: Uint8Array, att: MailAttachment): Promise<void> {
  await shellInvoke("save_to_temp_and_open", {
    base64Data: bytesToBase64(bytes),
    filename: att.filename,
    mimeType: mediaTypeOf(att),
    program: getFileOpenProgram(att.filename),
  });
}

function openAsObjectUrl(bytes: Uint8Array | Blob, att: MailAttachment): void {
  const { url } = viewFetchedBytes(bytes as BlobPart, att.filename, mediaTypeOf(att));
  scheduleBlobRevoke(url);
}

async function fromOfflineStore(t: AttachmentTarget): Promise<Uint8Array | null> {
  if (!isShellApp()) return null;
  const account = isImapFolder(t.folder) ? accountIdForFolder(t.folder) : OVK_ACCOUNT;
  try {
    const stored = await attachmentGet(account, t.folder, t.uid, t.att.partId, true);
    return stored?.data ?? null;
  } catch {
    return null;
  }
}

async function fromImap(t: AttachmentTarget): Promise<Uint8Array> {
  if (!isOnline.value) throw new Error(NOT_OFFLINE);
  const data = await imapApi.getAttachmentBase64(
    accountIdForFolder(t.folder),
    mailboxForFolder(t.folder),
    t.uid,
    t.att.partId,
  );
  return base64ToBytes(data.data_base64);
}

/** Bytes of the attachment cache that pass the content check; a bad entry is dropped. */
async function fromAttachmentCache(t: AttachmentTarget): Promise<Uint8Array | null> {
  const cached = await getCachedAttachment(t.folder, t.uid, t.att.partId).catch(() => null);
  if (!cached) return null;
  const bytes = new Uint8Array(await cached.data.arrayBuffer());
  if (contentMatchesType(bytes, mediaTypeOf(t.att), t.att.filename)) return bytes;
  console.warn(`[Viewer] cached "${t.att.filename}" is not a ${mediaTypeOf(t.att)}: fetched again`);
  await removeCachedAttachment(t.folder, t.uid, t.att.partId).catch(() => undefined);
  return null;
}

async function fillCacheLater(t: AttachmentTarget, url: string): Promise<void> {
  try {
    const response = await fetch(url, { credentials: "include" });
    if (!response.ok) return;
    const blob = await response.blob();
    await cacheAttachment(t.folder, t.uid, t.att.partId, t.att.filename, mediaTypeOf(t.att), blob);
  } catch (err) {
    console.warn("[Viewer] attachment cache not filled:", err);
  }
}

/** Shows an attachment: the first source that has it wins. */
export async function viewAttachment(t: AttachmentTarget, external = false): Promise<void> {
  const open = (bytes: Uint8Array) =>
    isShellApp() ? openWithProgram(bytes, t.att) : Promise.resolve(openAsObjectUrl(bytes, t.att));
  const stored = await fromOfflineStore(t);
  if (stored) return open(stored);
  if (isImapFolder(t.folder)) return open(await fromImap(t));
  const url = attachmentUrl(t.folder, t.uid, t.att);
  if (isDesktopMode() && isShellApp()) {
    const cached = await fromAttachmentCache(t);
    if (cached) return openWithProgram(cached, t.att);
    if (!isOnline.value) throw new Error(NOT_OFFLINE);
    await shellInvoke("download_and_open", {
      url,
      filename: t.att.filename,
      mimeType: mediaTypeOf(t.att),
      program: getFileOpenProgram(t.att.filename),
    });
    void fillCacheLater(t, url);
    return;
  }
  if (external) {
    downloadLink(url, t.att.filename);
    return;
  }
  await fetchAndOpen(t, url);
}

/** The full-screen reader's view: the desktop program's download, else the page's own fetch. */
export async function viewAttachmentDirect(t: AttachmentTarget): Promise<void> {
  const url = attachmentUrl(t.folder, t.uid, t.att);
  if (isDesktopMode() && isShellApp()) {
    await shellInvoke("download_and_open", {
      url,
      filename: t.att.filename,
      mimeType: mediaTypeOf(t.att),
      program: getFileOpenProgram(t.att.filename),
    });
    return;
  }
  await fetchAndOpen(t, url);
}

async function fetchAndOpen(t: AttachmentTarget, url: string): Promise<void> {
  try {
    const response = await fetch(url, { credentials: "include" });
    if (!response.ok) throw new Error(`HTTP ${response.status} from ${url}`);
    openAsObjectUrl(await response.blob(), t.att);
  } catch (err) {
    if (!isOnline.value) throw err;
    window.open(url, "_blank");
  }
}

function downloadLink(href: string, filename: string): void {
  const link = document.createElement("a");
  link.href = href;
  link.download = filename;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

/** Saves an attachment on this computer. */
export async function downloadAttachment(t: AttachmentTarget): Promise<void> {
  if (isShellApp()) {
    if (isImapFolder(t.folder)) {
      const bytes = (await fromOfflineStore(t)) ?? (await fromImap(t));
      await shellInvoke("save_bytes_to_disk", {
        base64Data: bytesToBase64(bytes),
        suggestedFilename: t.att.filename,
      });
      return;
    }
    await shellInvoke("download_to_disk", {
      url: attachmentUrl(t.folder, t.uid, t.att),
      suggestedFilename: t.att.filename,
    });
    return;
  }
  downloadLink(attachmentUrl(t.folder, t.uid, t.att), t.att.filename);
}
