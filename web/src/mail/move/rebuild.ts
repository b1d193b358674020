// Rebuilding an RFC 822 message from the ZENRO reading of a server message,
// for when none of the raw-message URLs answers: headers, bodies as base64
// text parts, and the attachments read one by one from their part URLs.
import { bytesToBase64 } from "../../core/base64";
import { getErrorMessage } from "../../core/errors";
import type { MailAttachment } from "../api/fullEmail";
import { openFolder } from "../api/folders";
import { getEmail } from "../api/getEmail";
import { downloadBase64, mimeRoot } from "./download";
import type { OvkRaw } from "./rawMessage";

const CRLF = "\r\n";
const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const LINE = 76;

/** A MIME part: its header lines and its body text. */
interface Part {
  headers: string[];
  body: string;
}

const two = (n: number) => String(n).padStart(2, "0");
const utf8Base64 = (text: string) => bytesToBase64(new TextEncoder().encode(text));

/** The date in the RFC 2822 form, in UTC. */
export function rfc2822Utc(date: Date): string {
  const time = [date.getUTCHours(), date.getUTCMinutes(), date.getUTCSeconds()].map(two).join(":");
  return (
    `${DAYS[date.getUTCDay()]}, ${two(date.getUTCDate())} ${MONTHS[date.getUTCMonth()]} ` +
    `${date.getUTCFullYear()} ${time} +0000`
  );
}

const boundary = () =>
  "----=_norva_xfer_" + Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);

function textPart(subtype: "plain" | "html", text: string): Part {
  return {
    headers: [`Content-Type: text/${subtype}; charset=utf-8`, "Content-Transfer-Encoding: base64"],
    body: utf8Base64(text),
  };
}

function multipart(subtype: "mixed" | "alternative", parts: Part[]): Part {
  const b = boundary();
  const body =
    parts.map((p) => `--${b}${CRLF}${[...p.headers, "", p.body].join(CRLF)}${CRLF}`).join("") +
    `--${b}--`;
  return { headers: [`Content-Type: multipart/${subtype}; boundary="${b}"`], body };
}

function attachmentPart(attachment: MailAttachment, base64: string): Part {
  const name = attachment.filename || "attachment.bin";
  const lines = base64.match(new RegExp(`.{1,${LINE}}`, "g")) ?? [];
  return {
    headers: [
      `Content-Type: ${attachment.type || "application/octet-stream"}; name="${name}"`,
      `Content-Disposition: attachment; filename="${name}"`,
      "Content-Transfer-Encoding: base64",
    ],
    body: lines.join(CRLF),
  };
}

function bodyPart(html: string, text: string): Part | null {
  if (html && text)
    return multipart("alternative", [textPart("plain", text), textPart("html", html)]);
  if (text) return textPart("plain", text);
  if (html) return textPart("html", html);
  return null;
}

/** The rebuilt message and the names of the attachments that could not be read. */
export async function rebuildFromZenro(folder: string, uid: string): Promise<OvkRaw> {
  const content = await getEmail(folder, uid);
  const handle = await openFolder(folder);
  const h = content.headers ?? {};
  const ownDate = h.Date ?? "";
  const date = ownDate.includes(",")
    ? ownDate
    : content.date && !Number.isNaN(content.date.getTime())
      ? rfc2822Utc(content.date)
      : "";
  const fields: Array<[string, string | undefined]> = [
    ["From", content.from || h.From],
    ["To", content.to || h.To],
    ["Cc", content.cc || h.Cc],
    ["Bcc", content.bcc || h.Bcc],
    ["Reply-To", h["Reply-To"]],
    ["Subject", content.subject || h.Subject],
    ["Date", date],
    ["Message-ID", content.messageId || h["Message-ID"]],
    ["References", content.references || h.References],
    ["In-Reply-To", h["In-Reply-To"]],
    ["X-Norva-Transfer", "cross-system-mover"],
    ["MIME-Version", "1.0"],
  ];
  const headers = fields.flatMap(([name, value]) => (value ? [`${name}: ${value}`] : []));

  const body = bodyPart(content.htmlBody, content.textBody);
  const missingAttachments: string[] = [];
  let top: Part;
  if (content.attachments.length > 0) {
    const parts = body ? [body] : [];
    const root = mimeRoot();
    for (const attachment of content.attachments) {
      const name = attachment.filename || "attachment.bin";
      if (!attachment.partId) {
        missingAttachments.push(name);
        continue;
      }
      const url = `${root}${encodeURIComponent(handle)}/${uid}-${encodeURIComponent(attachment.partId)}-B/part.bin`;
      try {
        parts.push(attachmentPart(attachment, await downloadBase64(url)));
      } catch (err) {
        console.warn(
          `[move] attachment ${name} of ${folder}:${uid} not read:`,
          getErrorMessage(err),
        );
        missingAttachments.push(name);
      }
    }
    top = multipart("mixed", parts);
  } else {
    top = body ?? { headers: ["Content-Type: text/plain; charset=utf-8"], body: "" };
  }
  const text = [...headers, ...top.headers, "", top.body].join(CRLF);
  return { base64: utf8Base64(text), missingAttachments };
}

/** Base64 of an RFC 822 message rebuilt from the ZENRO reading of a server message. */
export async function reconstructRfc822FromZenro(folder: string, uid: string): Promise<string> {
  return (await rebuildFromZenro(folder, uid)).base64;
}
