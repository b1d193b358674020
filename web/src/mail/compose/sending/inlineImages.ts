// Images of a composed body: server session images embedded as data (their
// addresses carry the session id and must not leave the program), pasted
// data images turned into inline parts referenced by content id.
import { uploadInlineImage } from "../uploads";
import { bytesToBase64 } from "../../../core/base64";
import type { InlineImage } from "./outgoing";

const IMG_SRC = /(<img\b[^>]*?)\s+src\s*=\s*(["'])(.*?)\2/gi;
const DATA_IMAGE_SRC = /(?<![\w-])src\s*=\s*(["'])data:(image\/([\w.+-]+));base64,([^"']*)\1/gi;

/** An address that names a resource of a server session ("/Session/<id>/..."). */
export function isSessionUrl(src: string): boolean {
  return /^https?:\/\/[^/]+(?:\/[^?#]*)?\/Session\/[^/]+\//i.test(src);
}

async function fetchAsDataUrl(url: string): Promise<string> {
  const response = await fetch(url, { credentials: "include" });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const blob = await response.blob();
  const type = (blob.type || response.headers.get("Content-Type") || "image/png").split(";")[0];
  return `data:${type};base64,${bytesToBase64(new Uint8Array(await blob.arrayBuffer()))}`;
}

/**
 * Every image whose address is a server session URL becomes a data URL; one
 * that cannot be fetched loses its address, so the session id stays here.
 */
export async function convertHttpImagesToBase64(html: string): Promise<string> {
  const urls = new Set<string>();
  for (const match of html.matchAll(IMG_SRC)) {
    const url = match[3].replace(/&amp;/g, "&");
    if (isSessionUrl(url)) urls.add(url);
  }
  if (urls.size === 0) return html;
  const embedded = new Map<string, string | null>();
  await Promise.all(
    [...urls].map(async (url) => {
      try {
        embedded.set(url, await fetchAsDataUrl(url));
      } catch (err) {
        console.warn("[convertHttpImagesToBase64] image left empty, fetch failed:", err);
        embedded.set(url, null);
      }
    }),
  );
  return html.replace(IMG_SRC, (whole, head: string, quote: string, src: string) => {
    const url = src.replace(/&amp;/g, "&");
    if (!embedded.has(url)) return whole;
    const data = embedded.get(url);
    return data ? `${head} src=${quote}${data}${quote}` : head;
  });
}

/**
 * Pasted data images become "cid:" references and uploads of this session;
 * an image whose upload failed keeps its reference and is left out of the list.
 */
export async function processInlineImages(
  html: string,
): Promise<{ html: string; images: InlineImage[] }> {
  const found: InlineImage[] = [];
  const out = html.replace(
    DATA_IMAGE_SRC,
    (_whole, quote: string, mimeType: string, _subtype: string, data: string) => {
      const contentId = `inline-image-${Date.now()}-${found.length + 1}@norva`;
      found.push({ contentId, data, mimeType });
      return `src=${quote}cid:${contentId}${quote}`;
    },
  );
  const uploaded = await Promise.all(
    found.map(async (image): Promise<InlineImage | null> => {
      try {
        return { ...image, uploadId: await uploadInlineImage(image) };
      } catch (err) {
        console.warn("[processInlineImages] inline image upload failed:", err);
        return null;
      }
    }),
  );
  return { html: out, images: uploaded.filter((i): i is InlineImage => i !== null) };
}
