// The last resort for a message the server read without bodies: its raw
// text, from which the first HTML part (else the first plain text part) is
// cut out and decoded as its own header lines say.

import { base64ToBytes, bytesToBinary } from "../../core/base64";

export interface RawEmlBody {
  htmlBody?: string;
  textBody?: string;
}

// A "Content-Type: text/<subtype>" line with its folded continuation, an
// optional transfer-encoding line, an empty line, then the content up to a
// boundary line, a line holding only ".", or the end.
const partPattern = (subtype: string) =>
  new RegExp(
    `^Content-Type:[ \\t]*text/${subtype}\\b([^\\r\\n]*(?:\\r?\\n[ \\t][^\\r\\n]*)*)\\r?\\n` +
      `(?:Content-Transfer-Encoding:[ \\t]*([^\\r\\n]*)\\r?\\n)?\\r?\\n` +
      `([\\s\\S]*?)(?=^--|^\\.\\r?$|(?![\\s\\S]))`,
    "im",
  );

const latin1Bytes = (binary: string) => Uint8Array.from(binary, (c) => c.charCodeAt(0));

function quotedPrintableBytes(binary: string): Uint8Array {
  const text = binary.replace(/=\r?\n/g, "");
  const out: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const hex = text[i] === "=" ? text.slice(i + 1, i + 3) : "";
    if (/^[0-9A-Fa-f]{2}$/.test(hex)) {
      out.push(parseInt(hex, 16));
      i += 2;
    } else out.push(text.charCodeAt(i));
  }
  return Uint8Array.from(out);
}

function decodeText(bytes: Uint8Array, charset: string): string {
  try {
    return new TextDecoder(charset).decode(bytes);
  } catch {
    return new TextDecoder("utf-8").decode(bytes);
  }
}

/** The part's text with its transfer encoding undone, read in its charset (UTF-8 when none). */
function decodePart(params: string, encoding: string, content: string): string {
  const charset = /charset\s*=\s*"?([^";\s]+)/i.exec(params)?.[1] ?? "utf-8";
  const kind = encoding.trim().toLowerCase();
  let bytes: Uint8Array;
  if (kind === "base64") {
    try {
      bytes = base64ToBytes(content.replace(/\s+/g, ""));
    } catch {
      bytes = latin1Bytes(content);
    }
  } else if (kind === "quoted-printable") bytes = quotedPrintableBytes(content);
  else bytes = latin1Bytes(content);
  return decodeText(bytes, charset).trim();
}

/**
 * The first HTML part of a raw message, else its first plain text part.
 * `binary` holds the message's bytes one character per byte.
 */
export function readRawEmlBody(binary: string): RawEmlBody {
  for (const [subtype, key] of [
    ["html", "htmlBody"],
    ["plain", "textBody"],
  ] as const) {
    const match = partPattern(subtype).exec(binary);
    if (match) return { [key]: decodePart(match[1], match[2] ?? "", match[3].trim()) };
  }
  return {};
}

/** GETs the raw message with the page's fetch; nothing on any failure. */
export async function fetchRawEmlBody(url: string): Promise<RawEmlBody> {
  try {
    const response = await fetch(url);
    if (!response.ok) return {};
    return readRawEmlBody(bytesToBinary(new Uint8Array(await response.arrayBuffer())));
  } catch {
    return {};
  }
}
