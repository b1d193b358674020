// Reading one message: `folderRead` answers the message's element tree
// (folderMessage / EMail / MIME), and the session's raw-message URLs answer
// its MIME text. A fixture message keeps its tree as "<name>.xml" beside
// "<name>.eml" in mail/; other messages get a tree read from their text.

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { CONTACT_CLASS, cardContent } from "./contacts.mjs";
import { openFolders } from "./mail.mjs";
import { NO_MAILBOX, readAddresses, readHeaders } from "./mailStore.mjs";
import { element, escapeXml, parseXml, serializeXml } from "./xml.mjs";

const EML_DIR = join(dirname(fileURLToPath(import.meta.url)), "mail");
const NOT_OPENED = "folder has not been opened";
const NO_MESSAGE = "message not found";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {import("./mailStore.mjs").MailStore} MailStore
 * @typedef {import("./mailStore.mjs").Folder} Folder
 * @typedef {"handle-P.txt" | "P.txt" | "B" | "raw.eml" | "part.bin" | "named"} RawUrlForm
 * @typedef {{ type: string, body: string | Buffer }} RawAnswer
 */

/** Switches of the reading requests; merged into the server's switches. */
export function mailReadSwitches() {
  return {
    /** @type {RawUrlForm[]} */
    failRawUrls: [], // raw-message URL forms answered 404
    /** @type {RawUrlForm[]} */
    htmlRawUrls: [], // raw-message URL forms answered with a login page
    folderReadWithoutBodies: false, // folderRead leaves out the texts of text parts
  };
}

/** The hand-written trees of the fixture messages, by the message's MIME text. */
const TREES = new Map(
  readdirSync(EML_DIR)
    .filter((name) => name.endsWith(".xml"))
    .map((name) => [
      readFileSync(join(EML_DIR, name.replace(/\.xml$/, ".eml")), "utf8"),
      readFileSync(join(EML_DIR, name), "utf8"),
    ]),
);

const HEADER_ELEMENTS = ["Subject", "Date", "Message-ID", "References", "In-Reply-To"];

/**
 * Header elements of an EMail: addresses with realName, the rest as text.
 * @param {Record<string, string>} headers
 */
function headerElements(headers) {
  let out = "";
  for (const name of ["From", "To", "Cc", "Bcc", "Reply-To"]) {
    for (const a of readAddresses(headers[name.toLowerCase()]))
      out += element(name, { realName: a.realName || undefined }, escapeXml(a.email));
  }
  for (const name of HEADER_ELEMENTS) {
    const value = headers[name.toLowerCase()];
    if (value !== undefined) out += element(name, {}, escapeXml(value));
  }
  return out;
}

/**
 * A MIME part of a message text: its headers, its body and, for a multipart,
 * the texts of its parts.
 * @param {string} text
 */
function splitPart(text) {
  const split = text.search(/\r?\n\r?\n/);
  const headers = readHeaders(text);
  const body = split < 0 ? "" : text.slice(split).replace(/^\r?\n\r?\n/, "");
  const contentType = headers["content-type"] ?? "text/plain";
  const boundary = /boundary="?([^";]+)"?/i.exec(contentType)?.[1];
  const marker = `--${boundary}`;
  const parts =
    contentType.trim().toLowerCase().startsWith("multipart/") && boundary
      ? body
          .split(
            new RegExp(`^${marker.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?:--)?[ \\t]*\\r?$`, "m"),
          )
          .slice(1, -1)
          .map((part) => part.replace(/^\r?\n/, ""))
      : null;
  return { headers, body, contentType, parts };
}

/**
 * The decoded bytes of the part with the server's part id, or null.
 * @param {string} raw
 * @param {string} partID
 * @returns {Buffer | null}
 */
function partBytes(raw, partID) {
  let text = raw;
  for (const step of partID.split("-")) {
    const parts = splitPart(text).parts;
    const next = parts?.[Number(step) - 1];
    if (next === undefined) return null;
    text = next;
  }
  const { headers, body } = splitPart(text);
  return /base64/i.test(headers["content-transfer-encoding"] ?? "")
    ? Buffer.from(body.replace(/\s+/g, ""), "base64")
    : Buffer.from(body, "utf8");
}

/**
 * A MIME part of a message text as an element, its part id in the server's
 * form (01, 02-01); multiparts carry their parts.
 * @param {string} text
 * @param {string} partID
 * @returns {string}
 */
function mimeElement(text, partID) {
  const { headers, body, contentType, parts } = splitPart(text);
  const [type, subtype] = contentType.split(";")[0].trim().toLowerCase().split("/");
  const disposition = headers["content-disposition"]?.split(";")[0].trim().toLowerCase();
  const filename = /filename="?([^";]+)/i.exec(headers["content-disposition"] ?? "")?.[1];
  const attrs = {
    type,
    subtype,
    partID: partID || undefined,
    estimatedSize: String(Buffer.byteLength(body, "utf8")),
    disposition,
    "Disposition-filename": filename,
    contentID: headers["content-id"]?.replace(/^<|>$/g, ""),
  };
  if (type === "multipart" && parts) {
    const prefix = partID ? partID + "-" : "";
    const inner = parts.map((part, i) =>
      mimeElement(part, prefix + String(i + 1).padStart(2, "0")),
    );
    return element("MIME", attrs, inner.join(""));
  }
  return element("MIME", attrs, type === "text" ? escapeXml(body.trim()) : "");
}

/**
 * The element tree of a message: the fixture's own, else one read from the text.
 * @param {string} raw
 * @returns {XmlElement}
 */
function treeOf(raw) {
  const written = TREES.get(raw);
  if (written !== undefined) return parseXml(written);
  const headers = readHeaders(raw);
  return parseXml(element("EMail", {}, headerElements(headers) + mimeElement(raw, "")));
}

/**
 * Leaves out what the request did not ask for: the certificate without
 * x509 "base64", and the part texts while the switch says so.
 * @param {XmlElement} el
 * @param {{ certificate: boolean, bodies: boolean }} keep
 */
function trim(el, keep) {
  // The indentation of a written tree is no content.
  if (el.children.length && !el.text.trim()) el.text = "";
  if (!keep.bodies && el.tag === "MIME" && el.attrs.type === "text") el.text = "";
  el.children = el.children.filter(
    (c) => keep.certificate || !(el.tag === "x509" && c.tag === "base64"),
  );
  for (const child of el.children) trim(child, keep);
  return el;
}

/**
 * The folder a raw URL names: a handle the session holds open, else the
 * mailbox itself (with or without the "-MM-<n>" of a handle).
 * @param {MailStore} store
 * @param {Session} session
 * @param {string} name
 * @returns {Folder | null}
 */
function folderNamed(store, session, name) {
  return (
    openFolders.get(session)?.get(name)?.folder ??
    store.resolve(session.userName, name) ??
    store.resolve(session.userName, name.replace(/-MM-\d+$/, ""))
  );
}

/** @type {Array<[RegExp, RawUrlForm]>} */
const RAW_FORMS = [
  [/^MIME\/([^/]+)-MM-1\/(\d+)-P\.txt$/, "handle-P.txt"],
  [/^MIME\/([^/]+)\/(\d+)-P\.txt$/, "P.txt"],
  [/^MIME\/([^/]+)\/(\d+)-B$/, "B"],
  [/^MIME\/([^/]+)\/(\d+)-\*-B\/raw\.eml$/, "raw.eml"],
  [/^MIME\/([^/]+)\/(\d+)-([^/]+)-B\/part\.bin$/, "part.bin"],
  // An attachment under its file name, as the reader links it.
  [/^MIME\/([^/]+)-MM-1\/(\d+)-([^/*]+)-B\/[^/]+$/, "named"],
];

const LOGIN_PAGE =
  "<!DOCTYPE html><html><head><title>Sign in</title></head><body>" +
  '<form action="/"><input name="username"><input name="password" type="password"></form>' +
  "</body></html>";

/**
 * @param {{ switches: ReturnType<typeof import("./server.mjs").defaultSwitches>,
 *   mail: MailStore }} server
 */
export function mailRead(server) {
  const { switches, mail: store } = server;

  /**
   * Answers a GET of a session URL below "MIME/": the message's MIME text or
   * one part's bytes, or null when the path is no raw-message URL or names
   * nothing.
   * @param {Session} session
   * @param {string} rest the path after "/Session/<id>/", still percent-encoded
   * @returns {RawAnswer | null}
   */
  function rawMessage(session, rest) {
    for (const [pattern, form] of RAW_FORMS) {
      const match = pattern.exec(rest);
      if (!match) continue;
      if (switches.failRawUrls.includes(form)) return null;
      if (switches.htmlRawUrls.includes(form)) return { type: "text/html", body: LOGIN_PAGE };
      let name, partID;
      try {
        name = decodeURIComponent(match[1]) + (form === "handle-P.txt" ? "-MM-1" : "");
        partID = form === "part.bin" || form === "named" ? decodeURIComponent(match[3]) : "";
      } catch {
        return null;
      }
      const folder = folderNamed(store, session, name);
      const raw = folder?.messages.find((m) => m.uid === Number(match[2]))?.raw;
      if (raw === undefined) return null;
      if (!partID) return { type: "message/rfc822", body: raw };
      const bytes = partBytes(raw, partID);
      return bytes && { type: "application/octet-stream", body: bytes };
    }
    return null;
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    folderRead: ({ id, item, session }) => {
      const open = openFolders.get(session)?.get(item.attrs.folder ?? "");
      if (!open) return element("response", { id, errorText: NOT_OPENED });
      if (!store.resolve(session.userName, open.mailbox))
        return element("response", { id, errorText: NO_MAILBOX });
      const uid = Number(item.attrs.UID ?? item.attrs.uid);
      const message = open.folder.messages.find((m) => m.uid === uid);
      if (!message) return element("response", { id, errorText: NO_MESSAGE });
      const size = String(Buffer.byteLength(message.raw, "utf8"));
      if (open.folder.mailboxClass === CONTACT_CLASS) {
        const attrs = { id, folder: item.attrs.folder, UID: String(message.uid), SIZE: size };
        return element("folderMessage", attrs, cardContent(message.raw));
      }
      const tree = trim(treeOf(message.raw), {
        certificate: item.attrs.x509 === "base64",
        bodies: !switches.folderReadWithoutBodies,
      });
      return element(
        "folderMessage",
        {
          id,
          folder: item.attrs.folder,
          UID: String(message.uid),
          SIZE: size,
        },
        serializeXml(tree),
      );
    },
  };

  return { handlers, rawMessage };
}
