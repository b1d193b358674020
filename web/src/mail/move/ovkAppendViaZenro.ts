// Loaded on demand: the last road for putting a message of an IMAP account
// into a server folder, as a ZENRO message document built from the message's
// reading, with its attachments uploaded to the session first.
import { base64ToBytes } from "../../core/base64";
import { getZENROClient } from "../../core/client";
import { openFolder } from "../api/folders";
import { uploadAttachment } from "../compose/uploads";
import { imapApi, type ImapAddress, type ImapMessageDetail } from "../imap";

const MAX_LINE = 900;
const MIN_CUT = 700;
const BREAKS = new Set([" ", "\t", ">", ";", ",", "&"]);
const FLAGS = ["Seen", "Flagged", "Answered", "Draft"];
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;

interface Upload {
  uploadId: string;
  name: string;
  type: string;
  subtype: string;
}

const clean = (text: string) => text.replace(CONTROL, "");

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** Where a line longer than the limit is cut: after a break character near the limit, else at it. */
function cutAt(line: string): number {
  for (let i = MAX_LINE; i >= MIN_CUT; i--) if (BREAKS.has(line[i])) return i + 1;
  // Never between the two halves of a surrogate pair.
  return isHighSurrogate(line.charCodeAt(MAX_LINE - 1)) ? MAX_LINE - 1 : MAX_LINE;
}

/** Lines longer than 900 characters cut into pieces a mail server takes. */
export function wrapLongLines(text: string): string {
  const out: string[] = [];
  for (let line of text.split("\n")) {
    while (line.length > MAX_LINE) {
      const cut = cutAt(line);
      out.push(line.slice(0, cut));
      line = line.slice(cut);
    }
    out.push(line);
  }
  return out.join("\n");
}

const two = (n: number) => String(n).padStart(2, "0");

/** "YYYYMMDDTHHMMSSZ" in UTC, or null for a date that does not parse. */
function zenroDate(text: string): string | null {
  const date = new Date(text);
  if (!text || Number.isNaN(date.getTime())) return null;
  return (
    `${date.getUTCFullYear()}${two(date.getUTCMonth() + 1)}${two(date.getUTCDate())}T` +
    `${two(date.getUTCHours())}${two(date.getUTCMinutes())}${two(date.getUTCSeconds())}Z`
  );
}

async function uploadAll(
  accountId: string,
  mailbox: string,
  uid: string,
  detail: ImapMessageDetail,
): Promise<Upload[]> {
  const uploads: Upload[] = [];
  for (const attachment of detail.attachments) {
    const { data_base64 } = await imapApi.getAttachmentBase64(
      accountId,
      mailbox,
      uid,
      attachment.id,
    );
    const name = attachment.filename || "attachment";
    const type = attachment.content_type || "application/octet-stream";
    const bytes = base64ToBytes(data_base64);
    const uploadId = await uploadAttachment(new File([bytes as BlobPart], name, { type }));
    const [major, minor] = type.split("/");
    uploads.push({
      uploadId,
      name,
      type: major || "application",
      subtype: minor || "octet-stream",
    });
  }
  return uploads;
}

/** The EMail element of a message, in a document with a "wrapper" root. */
export function buildEmailElement(detail: ImapMessageDetail, uploads: Upload[]): Element {
  const doc = document.implementation.createDocument(null, "wrapper", null);
  const make = (tag: string, attrs: Record<string, string> = {}, text?: string) => {
    const el = doc.createElement(tag);
    for (const [name, value] of Object.entries(attrs)) el.setAttribute(name, value);
    if (text !== undefined) el.textContent = text;
    return el;
  };
  const address = (tag: string, a: ImapAddress) =>
    make(tag, a.name ? { realName: a.name } : {}, a.email);
  const email = make("EMail", { charset: "utf-8" });
  email.append(make("X-Mailer", {}, "Norva cross-system mover"));
  if (detail.from[0]) email.append(address("From", detail.from[0]));
  for (const [tag, list] of [
    ["To", detail.to],
    ["Cc", detail.cc],
    ["Bcc", detail.bcc],
  ] as const) {
    for (const a of list ?? []) email.append(address(tag, a));
  }
  email.append(make("Subject", {}, clean(detail.subject ?? "")));
  const date = zenroDate(detail.date);
  if (date !== null) email.append(make("Date", {}, date));
  else if (detail.date) email.append(make("Date", {}, detail.date));
  email.append(make("MIME-Version", {}, "1.0"));

  const html = wrapLongLines(clean(detail.html_body ?? ""));
  const text = wrapLongLines(clean(detail.text_body ?? ""));
  const textMime = (subtype: string, body: string) =>
    make("MIME", { type: "text", subtype, charset: "utf-8" }, body);
  let body: Element;
  if (html && text) {
    body = make("MIME", { type: "multipart", subtype: "alternative" });
    body.append(textMime("plain", text), textMime("html", html));
  } else {
    body = html ? textMime("html", html) : textMime("plain", text);
  }
  if (uploads.length > 0) {
    const mixed = make("MIME", { type: "multipart", subtype: "mixed" });
    mixed.append(body);
    for (const u of uploads) {
      mixed.append(
        make("MIME", {
          uploadID: u.uploadId,
          type: u.type,
          subtype: u.subtype,
          disposition: "attachment",
          "disposition-filename": u.name,
        }),
      );
    }
    body = mixed;
  }
  email.append(body);
  doc.documentElement.append(email);
  return doc.documentElement;
}

/** Appends a message of an IMAP account to a server folder over ZENRO; answers the new UID. */
export async function appendImapMessageToOvkViaZenro(
  accountId: string,
  mailbox: string,
  uid: string,
  targetFolder: string,
): Promise<string> {
  const detail = await imapApi.getMessage(accountId, mailbox, uid);
  const uploads = await uploadAll(accountId, mailbox, uid, detail);
  const folder = await openFolder(targetFolder);
  const flags = FLAGS.filter((f) => detail.flags.includes(f));
  const { data } = await getZENROClient().request("messageAppend", {
    folder,
    requestBody: buildEmailElement(detail, uploads),
    report: "uid",
    internalDate: zenroDate(detail.date) ?? undefined,
    flags: flags.length > 0 ? flags.join(",") : undefined,
  });
  for (const el of data) {
    if (el._tagName !== "messageAdded" && el._tagName !== "messageAppend") continue;
    const added = el.UID ?? el.uid;
    if (typeof added === "string" && /^\d+$/.test(added)) return added;
  }
  throw new Error("messageAppend returned no UID");
}
