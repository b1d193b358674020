// Uploads to the server session: the bytes go to "/UPLOAD/<id>" under a
// cleaned name, and the server attaches them to the session under that id.
import { base64ToBytes } from "../../core/base64";
import { serverSession } from "../move/download";

export type RandomUint32 = () => number;

const UPLOAD_ID_RANGE = 1_000_000_000;
// The largest multiple of the range below 2^32: draws above it are drawn again
// so that every id is equally likely.
const UPLOAD_DRAW_LIMIT = Math.floor(2 ** 32 / UPLOAD_ID_RANGE) * UPLOAD_ID_RANGE;

const cryptoUint32: RandomUint32 = () => crypto.getRandomValues(new Uint32Array(1))[0];

/** A whole number from 0 to 999,999,999 in decimal, without leading zeros. */
export function newUploadId(random: RandomUint32 = cryptoUint32): string {
  let draw = random();
  while (draw >= UPLOAD_DRAW_LIMIT) draw = random();
  return String(draw % UPLOAD_ID_RANGE);
}

/** Letters A to Z, digits, ".", "_" and "-" stay; anything else becomes one "_" per run. */
export function cleanUploadName(name: string): string {
  return name.replace(/[^A-Za-z0-9._-]/g, "_").replace(/_+/g, "_");
}

/** Posts the file to the session's upload URL; resolves with the upload id. */
export async function httpUploadFile(
  file: File,
  { random }: { random?: RandomUint32 } = {},
): Promise<string> {
  const name = cleanUploadName(file.name);
  const session = serverSession();
  if (!session) throw new Error("No active session");
  const uploadId = newUploadId(random);
  const form = new FormData();
  form.append("fileData", file, name);
  const response = await fetch(`${session.base}/Session/${session.sessionId}/UPLOAD/${uploadId}`, {
    method: "POST",
    body: form,
  });
  if (!response.ok) throw new Error(`Upload failed: ${response.status} ${response.statusText}`);
  return uploadId;
}

/** Uploads a file under its own name; resolves with the upload id. */
export function uploadAttachment(file: File): Promise<string> {
  return httpUploadFile(file);
}

export interface InlineImage {
  data: string;
  mimeType: string;
  contentId: string;
}

/** Uploads base64 image data as "inline-<content id before @>.<subtype>". */
export function uploadInlineImage(image: InlineImage): Promise<string> {
  const subType = image.mimeType.split("/")[1] || "png";
  const name = `inline-${image.contentId.split("@")[0]}.${subType}`;
  const bytes = base64ToBytes(image.data);
  return httpUploadFile(new File([bytes as BlobPart], name, { type: image.mimeType }));
}
