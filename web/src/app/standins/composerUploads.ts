// Stand-in until the composer's attachments land: uploads of inline images
// and local files to the server session, the references of a server send,
// and the base64 bytes of an IMAP send, for the shapes the composer has now.
import { base64ToBytes, bytesToBase64 } from "../../core/base64";
import { getZENROClient } from "../../core/client";
import type { ComposerAttachment } from "../../mail/compose/registry";
import type { OutgoingAttachment } from "../../mail/compose/sending/outgoing";
import type { ImapAttachmentUpload } from "../../mail/imap/types";

export type AttachmentEntry = ComposerAttachment & { file?: File; serverPath?: string };

async function upload(bytes: Blob, name: string): Promise<string> {
  const client = getZENROClient();
  const sid = client.getSessionId();
  if (!sid) throw new Error("No active session");
  const uploadId = String(Math.floor(Math.random() * 1_000_000_000));
  const form = new FormData();
  form.append("fileData", bytes, name.replace(/[^A-Za-z0-9._-]/g, "_").replace(/_+/g, "_"));
  const response = await fetch(`${client.getBaseUrl()}/Session/${sid}/UPLOAD/${uploadId}`, {
    method: "POST",
    body: form,
  });
  if (!response.ok) throw new Error(`Upload failed: ${response.status} ${response.statusText}`);
  return uploadId;
}

export function uploadInlineImage(image: {
  data: string;
  mimeType: string;
  contentId: string;
}): Promise<string> {
  const subtype = image.mimeType.split("/")[1] || "png";
  const name = `inline-${image.contentId.split("@")[0]}.${subtype}`;
  const bytes = base64ToBytes(image.data);
  return upload(new Blob([bytes as BlobPart], { type: image.mimeType }), name);
}

const halves = (type: string) => {
  const [main = "application", sub = "octet-stream"] = (type || "").split("/");
  return { type: main, subType: sub };
};

export async function uploadLocalAttachments(
  entries: AttachmentEntry[],
): Promise<OutgoingAttachment[]> {
  const out: OutgoingAttachment[] = [];
  for (const entry of entries) {
    const base = { name: entry.name, size: entry.size };
    if (entry.serverPath) {
      out.push({
        ...base,
        accountStoragePath: entry.serverPath.replace(/^\//, ""),
        ...halves(entry.type),
        disposition: "attachment",
      });
    } else if (entry.mailbox && entry.uid) {
      out.push({
        ...base,
        mailbox: entry.mailbox,
        UID: Number(entry.uid),
        partId: entry.partId,
        contentID: entry.contentId,
        ...(entry.partId ? halves(entry.type) : {}),
      });
    } else if (entry.file) {
      try {
        const uploadId = await upload(entry.file, entry.file.name);
        out.push({ ...base, uploadId, ...halves(entry.type), disposition: "attachment" });
      } catch (err) {
        console.warn("[uploadLocalAttachments] upload failed:", err);
      }
    }
  }
  return out;
}

export async function collectImapAttachments(
  entries: AttachmentEntry[],
): Promise<ImapAttachmentUpload[]> {
  const out: ImapAttachmentUpload[] = [];
  for (const entry of entries) {
    const content_type = entry.type || "application/octet-stream";
    try {
      if (entry.data_base64 && !entry.file)
        out.push({ filename: entry.name, content_type, data_base64: entry.data_base64 });
      else if (entry.file) {
        const bytes = new Uint8Array(await entry.file.arrayBuffer());
        out.push({ filename: entry.name, content_type, data_base64: bytesToBase64(bytes) });
      }
    } catch (err) {
      console.warn("[collectImapAttachments] attachment skipped:", err);
    }
  }
  return out;
}
