// The print page of a message, printed in a window of its own or converted
// to a PDF by the server's conversion service.
import { t } from "../../app/i18n";
import { escapeXmlText } from "../../core/xml";
import { httpCall } from "../../core/httpCall";
import { scheduleBlobRevoke } from "../imap/blobRevoke";
import { sanitizeEmail } from "./sanitizeEmail";

export interface PrintMessage {
  from?: string;
  to?: string;
  cc?: string;
  date?: Date | string;
  subject?: string;
  attachments?: Array<{ filename: string; size: number }>;
}

const CONVERT_TIMEOUT_S = 15;

/** Bytes as "<n> B" below 1 KB, else KB or MB with one decimal. */
export function formatPrintSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

function longDate(date: Date | string | undefined): string {
  if (date === undefined || date === "") return "";
  const value = date instanceof Date ? date : new Date(date);
  if (Number.isNaN(value.getTime())) return "";
  return value.toLocaleString(undefined, {
    weekday: "long",
    day: "numeric",
    month: "long",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

const STYLE = `
body { font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; font-size: 13px; line-height: 1.5; color: #111827; padding: 20px 30px; margin: 0; }
.print-button { margin-bottom: 16px; padding: 6px 16px; font-size: 13px; cursor: pointer; }
.header { border-bottom: 2px solid #e5e7eb; padding-bottom: 12px; margin-bottom: 16px; }
.header td { vertical-align: top; padding: 2px 8px 2px 0; }
.header td.label { width: 70px; font-weight: bold; color: #6b7280; }
.body img { max-width: 100%; height: auto; }
.body blockquote { border-left: 3px solid #d1d5db; margin: 0 0 0 4px; padding-left: 12px; color: #4b5563; }
.attachments { border-top: 1px solid #e5e7eb; margin-top: 16px; padding-top: 8px; }
.attachments td { padding: 2px 12px 2px 0; }
@media print { .print-button { display: none; } @page { margin: 15mm; } }
`;

function headerRow(label: string, value: string, bold = false): string {
  const text = escapeXmlText(value);
  return `<tr><td class="label">${escapeXmlText(label)}</td><td>${bold ? `<b>${text}</b>` : text}</td></tr>`;
}

/**
 * The print document of a message. The body is sanitised again: the page is
 * a window of the app's own origin, where a script would run with its rights.
 */
export function buildPrintHtml(message: PrintMessage, bodyHtml: string): string {
  const subject = message.subject || t("viewer.noSubject");
  const rows = [
    headerRow(t("viewer.fromLabel"), message.from ?? ""),
    headerRow(t("viewer.toLabel"), message.to ?? ""),
    message.cc ? headerRow(t("viewer.ccLabel"), message.cc) : "",
    headerRow("Date:", longDate(message.date)),
    headerRow("Subject:", subject, true),
  ].join("");
  const files = message.attachments ?? [];
  const attachments = files.length
    ? `<div class="attachments"><div>${files.length} ${escapeXmlText(
        t(files.length === 1 ? "viewer.attachment" : "viewer.attachments"),
      )}</div><table>${files
        .map(
          (f) =>
            `<tr><td>${escapeXmlText(f.filename)}</td><td>${formatPrintSize(f.size)}</td></tr>`,
        )
        .join("")}</table></div>`
    : "";
  return (
    `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${escapeXmlText(subject)}</title>` +
    `<style>${STYLE}</style></head><body>` +
    `<button class="print-button" onclick="window.print()">${escapeXmlText(t("viewer.print"))}</button>` +
    `<table class="header">${rows}</table>` +
    `<div class="body">${sanitizeEmail(bodyHtml)}</div>${attachments}</body></html>`
  );
}

/** Writes the print page into a new window; a blocked window is told to the user. */
export function printEmail(message: PrintMessage, bodyHtml: string): boolean {
  const target = window.open("", "_blank");
  if (!target) {
    window.alert(t("viewer.printBlockedPopup"));
    return false;
  }
  // The page needs nothing of the reader's window.
  target.opener = null;
  target.document.open();
  target.document.write(buildPrintHtml(message, bodyHtml));
  target.document.close();
  return true;
}

/** The PDF's file name: the subject with unsafe characters as "_", else "email". */
export function pdfFileName(subject: string | undefined): string {
  const base = subject ? subject.replace(/[^A-Za-z0-9 _-]/g, "_") : "email";
  return `${base}.pdf`;
}

function base64Bytes(base64: string): Uint8Array {
  const raw = atob(base64);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i += 1) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

/** Converts the print page to a PDF through the server and downloads it. */
export async function exportEmailAsPdf(
  message: PrintMessage,
  bodyHtml: string,
  converterUrl: string,
): Promise<void> {
  const url = converterUrl.replace(/\/+$/, "") + "/convert-to-pdf";
  const response = await httpCall(url, {
    method: "POST",
    contentType: "application",
    contentSubtype: "json",
    timeout: CONVERT_TIMEOUT_S,
    body: JSON.stringify({ html: buildPrintHtml(message, bodyHtml) }),
  });
  if (response.responseCode !== 200) {
    throw new Error(`PDF conversion failed: ${response.responseCode} ${response.responseText}`);
  }
  let reply: { pdf?: string; error?: string } = {};
  try {
    reply = JSON.parse(String(response.body ?? "")) as typeof reply;
  } catch {
    reply = {};
  }
  if (!reply.pdf) {
    throw new Error(`No PDF data in response: ${reply.error || "unknown error"}`);
  }
  const blob = new Blob([base64Bytes(reply.pdf) as BlobPart], { type: "application/pdf" });
  const href = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = href;
  link.download = pdfFileName(message.subject);
  document.body.appendChild(link);
  link.click();
  link.remove();
  scheduleBlobRevoke(href);
}
