// Opening an attachment from the composer: bytes on hand go to the configured
// program (a new browser window outside the desktop program), an attached
// message opens in the attached-message viewer, and everything else opens
// from its URL.
import { base64ToBytes, bytesToBase64 } from "../../../core/base64";
import { getFileOpenProgram } from "../../../core/credentials";
import { hasNativeBridge, invoke } from "../../../core/native";
import { viewFetchedBytes } from "../../../files/fileTypes/viewFetchedBytes";
import { getEmail, type EmailBodyContent, type MailAttachment } from "../../api/mailApi";
import type { ComposerAttachment } from "../registry";
import { openingTypeOf } from "./mimeTypes";
import { serverOpenUrl, storageFileUrl } from "./sources";
import { readStagedBlob } from "./stagingStore";

/** What the attached-message viewer is shown with. */
export interface EmlView {
  attachment: MailAttachment;
  folder: string;
  uid: string;
}

const RFC822 = "message/rfc822";
// Long enough for the new window to have read the object URL.
const REVOKE_AFTER_MS = 60_000;

function showInBrowser(bytes: Blob, name: string, type: string): void {
  const { url } = viewFetchedBytes(bytes, name, type);
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}

async function openBytes(a: ComposerAttachment, type: string): Promise<void> {
  const base64 = a.stagedKey !== undefined ? await readStagedBlob(a.stagedKey) : null;
  if (hasNativeBridge()) {
    try {
      const data = base64 ?? bytesToBase64(new Uint8Array(await a.file!.arrayBuffer()));
      await invoke("save_to_temp_and_open", {
        base64Data: data,
        filename: a.name,
        mimeType: type,
        program: getFileOpenProgram(a.name),
      });
      return;
    } catch (err) {
      console.warn("[openAttachment] opening with the program failed:", err);
    }
  }
  const blob = base64 !== null ? new Blob([base64ToBytes(base64) as BlobPart]) : a.file!;
  showInBrowser(blob, a.name, type);
}

async function bytesOfUrl(url: string): Promise<Blob> {
  const response = await fetch(url, { credentials: "include" });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.blob();
}

async function openUrl(url: string, name: string, type: string): Promise<void> {
  if (hasNativeBridge()) {
    await invoke("download_and_open", {
      url,
      filename: name,
      mimeType: type,
      program: getFileOpenProgram(name),
    });
    return;
  }
  try {
    showInBrowser(await bytesOfUrl(url), name, type);
  } catch (err) {
    console.warn("[openAttachment] fetching failed, opening the URL:", err);
    window.open(url, "_blank");
  }
}

function findPart(list: MailAttachment[], partId: string): MailAttachment | undefined {
  for (const a of list) {
    if (a.partId === partId) return a;
    const inner = a.innerEmail && findPart(a.innerEmail.attachments, partId);
    if (inner) return inner;
  }
  return undefined;
}

function asAttachment(a: ComposerAttachment, content: EmailBodyContent): MailAttachment {
  return {
    partId: "",
    filename: a.name,
    type: RFC822,
    size: a.size,
    innerEmail: {
      subject: content.subject ?? "",
      from: content.from ?? "",
      to: content.to ?? "",
      cc: content.cc,
      date: content.date?.toISOString() ?? "",
      htmlBody: content.htmlBody,
      textBody: content.textBody,
      attachments: content.attachments,
    },
  };
}

/** The viewer's input for an attached message, or null when there is no parsed inner message. */
async function attachedMessage(a: ComposerAttachment): Promise<EmlView | null> {
  const content = await getEmail(a.mailbox!, a.uid!);
  const attachment = a.isCompleteMessage
    ? asAttachment(a, content)
    : findPart(content.attachments, a.partId ?? "");
  return attachment?.innerEmail ? { attachment, folder: a.mailbox!, uid: a.uid! } : null;
}

/**
 * Opens a composer attachment; an attached message is handed to `showMessage`
 * for the attached-message viewer.
 */
export async function openComposerAttachment(
  a: ComposerAttachment,
  showMessage: (view: EmlView) => void,
): Promise<void> {
  const type = openingTypeOf(a.name, a.type);
  if (a.stagedKey !== undefined || a.file) return openBytes(a, type);
  if (a.serverPath !== undefined) return openUrl(storageFileUrl(a.serverPath), a.name, type);
  if (a.mailbox === undefined || a.uid === undefined) return;
  if (a.isCompleteMessage || a.type.toLowerCase() === RFC822) {
    const view = await attachedMessage(a).catch((err: unknown) => {
      console.warn("[openAttachment] reading the attached message failed:", err);
      return null;
    });
    if (view) return showMessage(view);
  }
  return openUrl(serverOpenUrl(a.mailbox, a.uid, a.partId ?? "", a.name), a.name, type);
}
