// Bringing content into the storage: files the user picks, mail attachments
// and documents made from the skin's templates.
import { bytesToBase64 } from "../../core/base64";
import { skinFileRead, writeBinaryFile } from "./requests";
import type { ProgressFn } from "./types";

function readBytes(file: Blob, onProgress?: ProgressFn): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onProgress?.(Math.round((e.loaded / e.total) * 100));
    };
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(new Error("Failed to read file"));
    try {
      reader.readAsArrayBuffer(file);
    } catch {
      reject(new Error("Failed to read file"));
    }
  });
}

export async function uploadFile(path: string, file: Blob, onProgress?: ProgressFn): Promise<void> {
  const bytes = await readBytes(file, onProgress);
  await writeBinaryFile(path, bytesToBase64(bytes));
  onProgress?.(100);
}

export async function saveAttachmentToFiles(
  url: string,
  targetPath: string,
  onProgress?: ProgressFn,
): Promise<void> {
  onProgress?.(10);
  const response = await fetch(url, { credentials: "include" });
  if (!response.ok) throw new Error(`Failed to fetch attachment: ${response.status}`);
  onProgress?.(30);
  const bytes = new Uint8Array(await response.arrayBuffer());
  onProgress?.(50);
  const base64 = bytesToBase64(bytes);
  onProgress?.(70);
  await writeBinaryFile(targetPath, base64);
  onProgress?.(100);
}

/** Writes a new file at the path from the named template of the skin. */
export async function createDocumentFromTemplate(
  templateName: string,
  targetPath: string,
): Promise<void> {
  const content = await skinFileRead(templateName, "norva");
  if (!content) throw new Error("Template not found: " + templateName);
  await writeBinaryFile(targetPath, content);
}
