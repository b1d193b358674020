// Reads the server's element tree of one message (the folderMessage of a
// folderRead reply): headers, the bodies, the attachment list with attached
// messages, a share request, an invitation and the S/MIME state.

import type { ZENROElement } from "../../core/xml";
import { extractICalendarRequest, type ICalendarRequest } from "./iCalendarRequest";
import { attr, childOf, children, isMimePart, readSize } from "./mimeTree";
import { readListDate, renderAddress } from "./summary";

export interface InnerEmail {
  subject: string;
  from: string;
  to: string;
  cc?: string;
  date: string;
  htmlBody: string;
  textBody: string;
  attachments: MailAttachment[];
}

export interface MailAttachment {
  partId: string;
  filename: string;
  type: string;
  size: number;
  contentID?: string;
  disposition?: "attachment" | "inline";
  innerEmail?: InnerEmail;
}

export interface SmimeInfo {
  signed: boolean;
  encrypted: boolean;
  signerEmail?: string;
  signerName?: string;
  x509Base64?: string;
  digestAlgorithm?: string;
  needsVerification?: boolean;
}

export interface SyncRequest {
  title: string;
  request: string;
  params: string;
}

/** One message's full content; a stored copy carries only the bodies, attachments and what was stored. */
export interface EmailBodyContent {
  uid?: string;
  folder?: string;
  from?: string;
  to?: string;
  cc?: string;
  bcc?: string;
  subject?: string;
  date?: Date;
  size?: number;
  htmlBody: string;
  textBody: string;
  attachments: MailAttachment[];
  headers?: Record<string, string>;
  messageId?: string;
  references?: string;
  syncRequest?: SyncRequest;
  iCalendarRequest?: ICalendarRequest;
  smime?: SmimeInfo;
}

const HEADER_NAMES = [
  "Bcc",
  "Cc",
  "Date",
  "From",
  "In-Reply-To",
  "Message-ID",
  "References",
  "Reply-To",
  "Subject",
  "To",
];
const ADDRESS_LISTS = new Set(["To", "Cc", "Bcc"]);
const ADDRESSES = new Set(["From", "Reply-To"]);
const SMIME_SUBTYPES = new Set([
  "x-pkcs7-signature",
  "pkcs7-signature",
  "x-pkcs7-mime",
  "pkcs7-mime",
]);
const SHARE_SUBTYPES = new Set(["norva+xml", "velmora+xml"]);

const childText = (el: ZENROElement | undefined, tag: string) => childOf(el, tag)?._text ?? "";

/** The ten header texts of an EMail element, empty when absent. */
function readHeaders(email: ZENROElement): Record<string, string> {
  const headers: Record<string, string> = {};
  const kids = children(email);
  for (const name of HEADER_NAMES) {
    if (ADDRESS_LISTS.has(name)) {
      headers[name] = kids
        .filter((c) => c._tagName === name)
        .map(renderAddress)
        .filter((text) => text !== "")
        .join(", ");
    } else {
      const first = kids.find((c) => c._tagName === name);
      headers[name] = !first
        ? ""
        : ADDRESSES.has(name)
          ? renderAddress(first)
          : (first._text ?? "");
    }
  }
  return headers;
}

/** The longest HTML and plain text parts, outside attached messages. */
function textBodies(root: ZENROElement | undefined): { htmlBody: string; textBody: string } {
  let htmlBody = "";
  let textBody = "";
  const walk = (el: ZENROElement) => {
    if (isMimePart(el, "message", "rfc822")) return;
    const text = el._text ?? "";
    if (isMimePart(el, "text", "html") && text.length > htmlBody.length) htmlBody = text;
    else if (isMimePart(el, "text", "plain") && text.length > textBody.length) textBody = text;
    children(el).forEach(walk);
  };
  if (root) walk(root);
  return { htmlBody, textBody };
}

const contentIdOf = (el: ZENROElement) => attr(el, "contentID") ?? attr(el, "Content-ID");

function attachedMessage(part: ZENROElement): MailAttachment {
  const inner = childOf(part, "EMail");
  const headers = inner ? readHeaders(inner) : undefined;
  const subject = headers?.Subject ?? "";
  const innerEmail: InnerEmail = {
    subject: subject || "(No Subject)",
    from: headers?.From ?? "",
    to: headers?.To ?? "",
    date: headers?.Date ?? "",
    ...textBodies(inner),
    attachments: inner ? collectAttachments(children(inner)) : [],
  };
  if (headers?.Cc) innerEmail.cc = headers.Cc;
  const entry: MailAttachment = {
    partId: attr(part, "partID") ?? "",
    filename:
      attr(part, "Disposition-filename") ??
      attr(part, "Type-name") ??
      (subject ? `${subject}.eml` : "message.eml"),
    type: "message/rfc822",
    size: readSize(attr(part, "estimatedSize")),
    disposition: attr(part, "disposition") === "inline" ? "inline" : "attachment",
    innerEmail,
  };
  const contentID = contentIdOf(part);
  if (contentID) entry.contentID = contentID;
  return entry;
}

function listedPart(part: ZENROElement): MailAttachment | null {
  const disposition = attr(part, "disposition");
  const contentID = contentIdOf(part);
  const listed = disposition === "attachment" || disposition === "inline" || Boolean(contentID);
  if (!listed || SMIME_SUBTYPES.has((attr(part, "subtype") ?? "").toLowerCase())) return null;
  const entry: MailAttachment = {
    partId: attr(part, "partID") ?? "",
    filename: attr(part, "Disposition-filename") ?? attr(part, "Type-name") ?? "attachment",
    type: `${attr(part, "type") || "application"}/${attr(part, "subtype") || "octet-stream"}`,
    size: readSize(attr(part, "estimatedSize")),
    disposition: disposition === "attachment" || disposition === "inline" ? disposition : "inline",
  };
  if (contentID) entry.contentID = contentID;
  return entry;
}

function collectAttachments(elements: ZENROElement[]): MailAttachment[] {
  const out: MailAttachment[] = [];
  const walk = (el: ZENROElement) => {
    if (isMimePart(el, "message", "rfc822")) {
      out.push(attachedMessage(el));
      return;
    }
    if (el._tagName === "MIME") {
      const entry = listedPart(el);
      if (entry) out.push(entry);
    }
    children(el).forEach(walk);
  };
  elements.forEach(walk);
  return out;
}

/** Depth first, the element itself included. */
function* descendants(el: ZENROElement): Generator<ZENROElement> {
  yield el;
  for (const child of children(el)) yield* descendants(child);
}

/** Between the first "<name>" and the following "</name>" of a text, else "". */
function between(text: string, name: string): string {
  const open = `<${name}>`;
  const start = text.indexOf(open);
  if (start < 0) return "";
  const end = text.indexOf(`</${name}>`, start + open.length);
  return end < 0 ? "" : text.slice(start + open.length, end);
}

function findSyncRequest(email: ZENROElement): SyncRequest | undefined {
  for (const el of descendants(email)) {
    if (
      !isMimePart(el, "application") ||
      !SHARE_SUBTYPES.has((attr(el, "subtype") ?? "").toLowerCase())
    )
      continue;
    const element = childOf(el, "syncRequest");
    const read = (name: string) =>
      element ? childText(element, name) : between(el._text ?? "", name);
    const request = { title: read("title"), request: read("request"), params: read("params") };
    // Only the first share part counts.
    return request.params ? request : undefined;
  }
  return undefined;
}

/** What the S/MIME elements under an element say; null when nothing is signed or encrypted. */
export function readSmime(elements: ZENROElement[]): SmimeInfo | null {
  const smime: SmimeInfo = { signed: false, encrypted: false };
  for (const el of elements.flatMap((e) => [...descendants(e)])) {
    if (isMimePart(el, "multipart", "signed")) {
      smime.signed = true;
      const digest = attr(el, "digesterName") || attr(el, "Type-micalg");
      if (digest) smime.digestAlgorithm = digest;
    } else if (
      isMimePart(el, "application", "pkcs7-mime") ||
      isMimePart(el, "application", "x-pkcs7-mime")
    ) {
      smime.encrypted = true;
    } else if (el._tagName === "SMIMESignature") {
      smime.signed = true;
      for (const x509 of children(el).filter((c) => c._tagName === "x509")) {
        const email = attr(x509, "subject");
        if (email) smime.signerEmail = email;
        const subject = childOf(x509, "subject");
        const name = childText(subject, "cn") || childText(subject, "commonName");
        if (name) smime.signerName = name;
        const base64 = childText(x509, "base64");
        if (base64) smime.x509Base64 = base64;
      }
    }
  }
  return smime.signed || smime.encrypted ? smime : null;
}

/** The full content of a message from the elements of a folderRead reply. */
export function parseFullEmail(
  data: ZENROElement[],
  folder: string,
  uid: string,
): EmailBodyContent {
  const message = data.find((e) => e._tagName === "folderMessage");
  const email = childOf(message, "EMail");
  if (!message || !email) {
    return {
      uid,
      folder,
      from: "",
      to: "",
      subject: "",
      date: new Date(),
      size: 0,
      htmlBody: "",
      textBody: "",
      attachments: [],
      headers: {},
    };
  }
  const headers = readHeaders(email);
  const result: EmailBodyContent = {
    uid,
    folder,
    from: headers.From,
    to: headers.To,
    subject: headers.Subject,
    date: readListDate(headers.Date),
    size: readSize(attr(message, "SIZE")),
    ...textBodies(email),
    attachments: collectAttachments(children(email)),
    headers,
  };
  if (headers.Cc) result.cc = headers.Cc;
  if (headers.Bcc) result.bcc = headers.Bcc;
  if (headers["Message-ID"]) result.messageId = headers["Message-ID"];
  if (headers.References) result.references = headers.References;
  const syncRequest = findSyncRequest(email);
  if (syncRequest) result.syncRequest = syncRequest;
  const invitation = extractICalendarRequest(email);
  if (invitation) result.iCalendarRequest = invitation;
  const smime = readSmime([email]);
  if (smime) result.smime = smime;
  return result;
}
