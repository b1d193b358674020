// The minimal send and draft path: a multipart/alternative message of a
// plain-text and an HTML part, both quoted-printable, submitted or appended
// to the drafts as MIME text.

import { getZENROClient } from "../../core/client";
import { getPrefs } from "../../core/prefs";
import { escapeXmlText } from "../../core/xml";

export interface MinimalMessage {
  to: string;
  cc?: string;
  bcc?: string;
  subject: string;
  textBody?: string;
  htmlBody?: string;
}

const CRLF = "\r\n";
const MAX_LINE = 76;

/** Plain text of an HTML body for the text part. */
export function htmlToText(html: string): string {
  return html
    .replace(/<br\b[^>]*>/gi, "\n")
    .replace(/<\/p\s*>/gi, "\n\n")
    .replace(/<\/(div|li)\s*>/gi, "\n")
    .replace(/<li\b[^>]*>/gi, "• ")
    .replace(/<[^>]*>/g, "")
    .replace(/&nbsp;/g, "\u00a0")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, "&")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

const hex = (byte: number) => "=" + byte.toString(16).toUpperCase().padStart(2, "0");

/** One line of text, without its line break, as encoded lines joined by soft breaks. */
function encodeLine(line: string): string {
  const bytes = new TextEncoder().encode(line);
  const tokens: string[] = [];
  bytes.forEach((byte, i) => {
    const plain = (byte >= 32 && byte <= 126 && byte !== 61) || byte === 9;
    // Space or tab at the end of a line would be dropped by the reader.
    const trailing = i === bytes.length - 1 && (byte === 32 || byte === 9);
    tokens.push(plain && !trailing ? String.fromCharCode(byte) : hex(byte));
  });
  const lines: string[] = [];
  let current = "";
  tokens.forEach((token, i) => {
    const last = i === tokens.length - 1;
    const room = last ? MAX_LINE : MAX_LINE - 1;
    if (current.length + token.length > room) {
      lines.push(current + "=");
      current = "";
    }
    current += token;
  });
  lines.push(current);
  return lines.join(CRLF);
}

/** Quoted-printable of the UTF-8 bytes of a text; its line breaks become CRLF. */
export function quotedPrintable(text: string): string {
  return text
    .split(/\r\n|\r|\n/)
    .map(encodeLine)
    .join(CRLF);
}

/** A header value cannot carry a line break: it would start a header of its own. */
const headerValue = (value: string) => value.replace(/[\r\n]/g, " ");

export function buildMinimalMime(
  message: MinimalMessage,
  now: number = Date.now(),
  random: () => number = Math.random,
): string {
  const boundary = `----=_Part_${now}_${random().toString(36).slice(2, 12)}`;
  const html = message.htmlBody ?? "";
  const text = message.textBody || htmlToText(html);
  const lines = [`To: ${headerValue(message.to)}`];
  if (message.cc) lines.push(`Cc: ${headerValue(message.cc)}`);
  if (message.bcc) lines.push(`Bcc: ${headerValue(message.bcc)}`);
  const part = (type: string, body: string) => [
    `--${boundary}`,
    `Content-Type: ${type}; charset=utf-8`,
    "Content-Transfer-Encoding: quoted-printable",
    "",
    quotedPrintable(body),
  ];
  lines.push(
    `Subject: ${headerValue(message.subject)}`,
    "MIME-Version: 1.0",
    "X-Mailer: norva",
    `Content-Type: multipart/alternative; boundary="${boundary}"`,
    "",
    ...part("text/plain", text),
    ...part("text/html", html),
    `--${boundary}--`,
  );
  return lines.join(CRLF) + CRLF;
}

/** MIME text as XML character data; CR as a reference, since XML readers fold CRLF to LF. */
const mimeBody = (mime: string) => escapeXmlText(mime).replace(/\r/g, "&#13;");

export async function sendEmail(message: MinimalMessage): Promise<void> {
  await getZENROClient().request("messageSubmit", { body: mimeBody(buildMinimalMime(message)) });
}

export async function saveDraft(message: MinimalMessage): Promise<void> {
  const drafts = getPrefs().DraftsBox;
  await getZENROClient().request("messageAppend", {
    mailbox: typeof drafts === "string" && drafts !== "" ? drafts : "Drafts",
    flags: "Draft",
    body: mimeBody(buildMinimalMime(message)),
  });
}
