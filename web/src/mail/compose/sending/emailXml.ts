// The server's EMail element of a composed message: recipients and headers,
// the body tree with inline images and attachment references, the sender,
// and the signing and encryption wrapping.
import { getAccountName, getDirectoryBooks, getPrefs, getRealName } from "../../../core/prefs";
import type { OutgoingAttachment, OutgoingMail } from "./outgoing";
import { parseRecipients } from "./recipients";

const MAX_LINE = 900;
const MIN_CUT = 450;

/** Index after which a too long line is cut; never inside a surrogate pair. */
function cutPoint(line: string): number {
  let cut = line.lastIndexOf(">", MAX_LINE);
  if (cut < MIN_CUT) cut = line.lastIndexOf(" ", MAX_LINE);
  if (cut < MIN_CUT) {
    cut = MAX_LINE;
    const code = line.charCodeAt(cut);
    if (code >= 0xd800 && code <= 0xdbff) cut -= 1;
  }
  return cut;
}

function cutLine(line: string): string[] {
  const pieces: string[] = [];
  let rest = line;
  while (rest.length > MAX_LINE) {
    const cut = cutPoint(rest) + 1;
    pieces.push(rest.slice(0, cut));
    rest = rest.slice(cut);
  }
  pieces.push(rest);
  return pieces;
}

/** A body as the server takes it: no line over 901 characters, no control characters. */
export function prepareBodyText(text: string): string {
  return text
    .split("\n")
    .flatMap(cutLine)
    .join("\n")
    .replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g, ""); // eslint-disable-line no-control-regex
}

/** A header value on one line: a line break in it would start a header of its own. */
const headerValue = (value: string) => value.replace(/[\r\n]/g, " ");

type Builder = (tag: string, attrs?: Record<string, string | undefined>, text?: string) => Element;

function builder(doc: XMLDocument): Builder {
  return (tag, attrs = {}, text) => {
    const el = doc.createElement(tag);
    for (const [name, value] of Object.entries(attrs)) {
      if (value !== undefined) el.setAttribute(name, value);
    }
    if (text !== undefined) el.textContent = text;
    return el;
  };
}

/** Four-digit year, month, day, "T", hours, minutes, seconds and "Z", in UTC. */
export function utcStamp(epochMs: number): string {
  return new Date(epochMs)
    .toISOString()
    .replace(/[-:]/g, "")
    .replace(/\.\d+Z$/, "Z");
}

function attachmentElement(make: Builder, a: OutgoingAttachment): Element | null {
  if (a.uploadId !== undefined) {
    return make("MIME", {
      uploadID: a.uploadId,
      contentID: a.contentID,
      type: a.type,
      subtype: a.subType,
      disposition: a.disposition,
    });
  }
  if (a.mailbox !== undefined || a.UID !== undefined) {
    return make("copyMIME", {
      folder: a.mailbox,
      UID: a.UID === undefined ? undefined : String(a.UID),
      partID: a.partId,
    });
  }
  if (a.accountStoragePath !== undefined) {
    return make("MIME", {
      fileName: a.accountStoragePath,
      type: a.type,
      subtype: a.subType,
      "disposition-filename": a.name,
    });
  }
  return null;
}

function bodyTree(make: Builder, mail: OutgoingMail): Element {
  const html = mail.plainTextOnly ? "" : prepareBodyText(mail.body ?? "");
  const text = prepareBodyText(mail.textBody ?? "");
  const images = mail.plainTextOnly ? [] : mail.inlineImages.filter((i) => i.uploadId);
  const textPart = (subtype: string, value: string) =>
    make("MIME", { type: "text", subtype, charset: "utf-8" }, value);
  const multipart = (subtype: string, children: Element[]) => {
    const el = make("MIME", { type: "multipart", subtype });
    el.append(...children);
    return el;
  };
  const plain = text ? [textPart("plain", text)] : [];
  const simple = () =>
    !html && text ? plain[0] : multipart("alternative", [...plain, textPart("html", html)]);
  const withImages = () =>
    multipart("alternative", [
      ...plain,
      multipart("related", [
        textPart("html", html),
        ...images.map((image) =>
          make("MIME", {
            uploadID: image.uploadId,
            contentID: image.contentId,
            type: "image",
            disposition: "inline",
          }),
        ),
      ]),
    ]);
  const attachments = mail.attachments
    .map((a) => attachmentElement(make, a))
    .filter((el): el is Element => el !== null);
  if (attachments.length > 0) {
    return multipart("mixed", [images.length ? withImages() : simple(), ...attachments]);
  }
  if (images.length) return withImages();
  if (html && text) return simple();
  if (html) return textPart("html", html);
  if (text) return plain[0];
  return textPart("html", "");
}

let addressBooks: string[] | null = null;

/** The directory books, read once per page. */
function directoryBookNames(): string[] {
  addressBooks ??= getDirectoryBooks().map((book) => book.name);
  return addressBooks;
}

function pref(name: string, fallback: string): string {
  const value = getPrefs()[name];
  return typeof value === "string" && value !== "" ? value : fallback;
}

/** A wrapper element whose only child is the message's EMail element. */
export function buildEmailXML(mail: OutgoingMail): Element {
  const doc = document.implementation.createDocument(null, "wrapper", null);
  const make = builder(doc);
  const email = make("EMail", { charset: "utf-8" });
  const add = (tag: string, text: string, attrs: Record<string, string | undefined> = {}) =>
    email.appendChild(make(tag, attrs, text));

  add("X-Mailer", "Norva");
  for (const [tag, list] of [
    ["To", mail.to],
    ["Cc", mail.cc],
    ["Bcc", mail.bcc],
  ] as const) {
    for (const r of parseRecipients(list)) {
      add(tag, headerValue(r.address), { realName: r.name && headerValue(r.name) });
    }
  }
  add("Subject", headerValue(mail.subject ?? ""));
  if (mail.scheduledSendAt) add("Date", utcStamp(mail.scheduledSendAt));
  add("MIME-Version", "1.0");
  if (mail.priority === "high") {
    add("X-Priority", "1");
    add("Importance", "high");
  }
  const account = getAccountName();
  const realName = getRealName() || undefined;
  if (mail.requestReadReceipt) add("Disposition-Notification-To", account);
  if (mail.requestDeliveryReceipt) add("Return-Receipt-To", account);
  if (mail.inReplyTo) add("In-Reply-To", headerValue(mail.inReplyTo));
  if (mail.references) add("References", headerValue(mail.references));
  email.appendChild(bodyTree(make, mail));
  if (mail.fromEmail) {
    add("From", headerValue(mail.fromEmail), {
      realName: mail.fromRealName ? headerValue(mail.fromRealName) : undefined,
    });
    add("Sender", account, { realName });
  } else {
    add("From", account, { realName });
  }

  if (mail.encryptMessage) {
    const inner = email.cloneNode(true) as Element;
    if (mail.signMessage) inner.setAttribute("sign", "yes");
    email.setAttribute("encrypt", "yes");
    email.setAttribute("addressBook", pref("ContactsBox", "Contacts"));
    directoryBookNames().forEach((name, i) =>
      email.setAttribute(`addressBook${i + 1}`, `(${name})`),
    );
    for (const part of [...email.children].filter((c) => c.tagName === "MIME")) part.remove();
    email.appendChild(inner);
  } else if (mail.signMessage) {
    email.setAttribute("sign", "yes");
  }
  doc.documentElement.appendChild(email);
  return doc.documentElement;
}
