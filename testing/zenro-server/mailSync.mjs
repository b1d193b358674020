// The test server's mail sync over time: messages dated across the last
// year for the sync time frames, and the notify hub's mail paths, which
// answer the search content (body keywords, attachment names and contents)
// a client lacks and push it through the hub.

import { readHeaders } from "./mailStore.mjs";

const DAY_MS = 86_400_000;
const WORD = /[\p{L}\p{N}]{3,}/gu;

/**
 * @typedef {import("./mailStore.mjs").MailStore} MailStore
 * @typedef {import("./mailStore.mjs").Folder} Folder
 * @typedef {import("./mailStore.mjs").Message} Message
 * @typedef {{ filename: string, extension: string, text: string }} Attachment
 * @typedef {{ seq?: number, kind: string, payload?: unknown }} PushedEvent
 * @typedef {{ userName: string, urlID: string }} HubSession
 */

/**
 * Adds `count` messages to a folder, the newest now and the oldest `days`
 * days ago, spread evenly; answers the messages, newest first.
 * @param {MailStore} store
 * @param {Folder} folder
 * @param {number} count
 * @param {{ days?: number, now?: number, subject?: (i: number) => string }} [options]
 */
export function addDatedMessages(store, folder, count, options = {}) {
  const { days = 365, now = Date.now(), subject = (i) => `Message ${i}` } = options;
  const step = count > 1 ? (days * DAY_MS) / (count - 1) : 0;
  /** @type {Message[]} */
  const added = [];
  // Oldest first, so UIDs grow with the date as on a real server.
  for (let i = count - 1; i >= 0; i--) {
    const date = new Date(now - i * step);
    const raw =
      `From: Sender ${i} <sender${i}@example.test>\r\nTo: ann@example.test\r\n` +
      `Subject: ${subject(i)}\r\nMessage-ID: <dated-${folder.uidNext}@example.test>\r\n` +
      `Date: ${date.toUTCString()}\r\n\r\nBody of message ${i}.\r\n`;
    added.unshift(store.addMessage(folder, { raw, date: date.toISOString() }));
  }
  return added;
}

/**
 * The decoded text of one MIME part body.
 * @param {string} body
 * @param {Record<string, string>} headers
 */
function decodePart(body, headers) {
  const encoding = (headers["content-transfer-encoding"] ?? "").toLowerCase();
  if (encoding === "base64")
    return Buffer.from(body.replace(/\s+/g, ""), "base64").toString("utf8");
  if (encoding === "quoted-printable")
    return body
      .replace(/=\r?\n/g, "")
      .replace(/=([0-9A-F]{2})/gi, (_, /** @type {string} */ hex) =>
        String.fromCharCode(parseInt(hex, 16)),
      );
  return body;
}

/**
 * The text parts and attachments of a MIME text (multiparts walked).
 * @param {string} raw
 * @returns {{ texts: string[], attachments: Attachment[] }}
 */
export function readMimeParts(raw) {
  const headers = readHeaders(raw);
  const split = raw.search(/\r?\n\r?\n/);
  const body = split < 0 ? "" : raw.slice(split).replace(/^\r?\n\r?\n/, "");
  const type = headers["content-type"] ?? "text/plain";
  const boundary = /boundary="?([^";]+)"?/i.exec(type)?.[1];
  if (type.toLowerCase().startsWith("multipart/") && boundary) {
    /** @type {{ texts: string[], attachments: Attachment[] }} */
    const out = { texts: [], attachments: [] };
    const parts = body.split(`--${boundary}`).slice(1);
    for (const part of parts) {
      if (part.startsWith("--")) break;
      const inner = readMimeParts(part.replace(/^\r?\n/, ""));
      out.texts.push(...inner.texts);
      out.attachments.push(...inner.attachments);
    }
    return out;
  }
  const text = decodePart(body, headers);
  const disposition = headers["content-disposition"] ?? "";
  const filename =
    /filename="?([^";]+)"?/i.exec(disposition)?.[1] ?? /name="?([^";]+)"?/i.exec(type)?.[1];
  if (filename || /^attachment/i.test(disposition)) {
    const name = filename ?? "attachment";
    const dot = name.lastIndexOf(".");
    const readable = /^text\//i.test(type);
    return {
      texts: [],
      attachments: [
        {
          filename: name,
          extension: dot > 0 ? name.slice(dot + 1) : "",
          text: readable ? text : "",
        },
      ],
    };
  }
  return { texts: /^text\//i.test(type) ? [text] : [], attachments: [] };
}

/** @param {string} text distinct lower-case words, space separated */
const keywords = (text) => [...new Set(text.toLowerCase().match(WORD) ?? [])].join(" ");

/**
 * The hub's row of search content for one message.
 * @param {string} mailbox
 * @param {Message} m
 */
export function mailSyncRow(mailbox, m) {
  const { texts, attachments } = readMimeParts(m.raw);
  return {
    mailbox,
    uid: m.uid,
    date: m.internalDate.toISOString(),
    subject: m.headers.subject ?? "",
    sender: m.headers.from ?? "",
    recipient: m.headers.to ?? "",
    cc: m.headers.cc ?? "",
    body_keywords: keywords(texts.join(" ")),
    attachment_names: attachments.map((a) => a.filename).join(" "),
    attachment_content_keywords: keywords(attachments.map((a) => a.text).join(" ")),
    flags: m.flags.join(","),
    size: Buffer.byteLength(m.raw, "utf8"),
    attachments: attachments.map((a) => ({ filename: a.filename, extension: a.extension })),
  };
}

/**
 * The hub's "mail/..." paths. Each answers the reply object, or undefined
 * for a path it does not know.
 * @param {{ mail: MailStore, sessions: Map<string, HubSession>,
 *   pushHubEvents: (urlID: string, events: PushedEvent[]) => void }} server
 */
export function mailHubPaths({ mail, sessions, pushHubEvents }) {
  return {
    /** @param {Record<string, unknown>} body */
    "mail/sync-request": (body) => {
      const session = sessions.get(String(body.sessionId));
      const mailbox = String(body.mailbox ?? "");
      const folder = session && mail.resolve(session.userName, mailbox);
      if (!session || !folder) return { ok: false };
      const known = new Set(Array.isArray(body.knownUIDs) ? body.knownUIDs.map(Number) : []);
      const limit = Number(body.limit) > 0 ? Number(body.limit) : 200;
      const offset = Number(body.offset) > 0 ? Number(body.offset) : 0;
      const missing = folder.messages
        .filter((m) => !known.has(m.uid))
        .sort((a, b) => a.uid - b.uid);
      const page = missing.slice(offset, offset + limit);
      const present = new Set(folder.messages.map((m) => m.uid));
      const staleClientUIDs = offset === 0 ? [...known].filter((uid) => !present.has(uid)) : [];
      const more = offset + page.length < missing.length;
      /** @type {PushedEvent[]} */
      const events = [];
      if (page.length > 0)
        events.push({
          kind: "mailAdded",
          payload: { rows: page.map((m) => mailSyncRow(mailbox, m)), syncMailbox: mailbox },
        });
      events.push({
        kind: "mailSyncComplete",
        payload: {
          mailbox,
          staleClientUIDs,
          rowsSent: page.length,
          more,
          nextOffset: offset + page.length,
          totalMissing: missing.length,
        },
      });
      pushHubEvents(session.urlID, events);
      return { ok: true, rowsSent: page.length, totalMissing: missing.length, more };
    },
    // Recorded in the hub's call log like every call.
    "mail/declare-known": () => ({ ok: true }),
  };
}
