// The mail requests of the test server: mailbox listings and subscriptions,
// folder handles (open, browse, close), marking, moving, copying, removing,
// redirecting and expunging messages, Message-ID lookup, the delta sync and
// submitting or appending MIME text. State lives in the mail store.

import { NO_MAILBOX, readAddresses } from "./mailStore.mjs";
import { appendDate, appended, requestMime, submitMessage } from "./mailSubmit.mjs";
import { element, escapeXml } from "./xml.mjs";

const NOT_OPENED = "folder has not been opened";
const ALREADY_OPENED = "folder has already been opened";
const UNKNOWN_SYNC_ID = "unknown mailbox sync ID";
const DEFAULT_FIELDS = ["FLAGS", "E-From", "Subject", "INTERNALDATE", "SIZE"];

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {import("./mailStore.mjs").MailStore} MailStore
 * @typedef {import("./mailStore.mjs").Folder} Folder
 * @typedef {import("./mailStore.mjs").Message} Message
 * @typedef {{ folder: Folder, mailbox: string, sortField: string, descending: boolean,
 *   fields: string[] }} OpenFolder
 */

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

const MAIL_CLASS = "IPF.Note";

/**
 * IMAP-style list pattern: "*" matches anything, "%" anything but the "/" delimiter.
 * @param {string} pattern
 */
function matcher(pattern) {
  const source = pattern
    .split("")
    .map((c) => (c === "*" ? ".*" : c === "%" ? "[^/]*" : c.replace(/[.+?^${}()|[\]\\]/g, "\\$&")))
    .join("");
  return new RegExp(`^${source}$`);
}

/** @param {XmlElement} item */
function uidsOf(item) {
  const uids = item.children.filter((c) => c.tag === "UID").map((c) => Number(c.text.trim()));
  if (item.attrs.UID) uids.push(Number(item.attrs.UID));
  if (item.attrs.uid) uids.push(Number(item.attrs.uid));
  return uids;
}

/** @param {Message} m */
const sizeOf = (m) => Buffer.byteLength(m.raw, "utf8");

/** @param {Date} date "YYYYMMDDTHHMMSS" in the server's time (UTC). */
function localTime(date) {
  return date.toISOString().slice(0, 19).replace(/[-:]/g, "");
}

/**
 * One list field of a message as the client asked for it.
 * @param {Message} m
 * @param {string} field
 * @param {boolean} parenthesised FLAGS in parentheses (list items) or bare (sync reports)
 */
export function fieldXml(m, field, parenthesised) {
  const header = (/** @type {string} */ name) => m.headers[name.toLowerCase()];
  switch (field) {
    case "FLAGS": {
      const flags = m.flags.join(", ");
      return element("FLAGS", {}, escapeXml(parenthesised ? `(${flags})` : flags));
    }
    case "E-From":
    case "E-To":
    case "E-Cc":
    case "E-Bcc":
      return readAddresses(header(field.slice(2)))
        .map((a) => element(field, { realName: a.realName || undefined }, escapeXml(a.email)))
        .join("");
    case "INTERNALDATE":
      return element(
        "INTERNALDATE",
        { localTime: localTime(m.internalDate) },
        escapeXml(m.internalDate.toUTCString()),
      );
    case "SIZE":
      return element("SIZE", {}, String(sizeOf(m)));
    case "Content-Type": {
      const type = (header("Content-Type") ?? "text/plain").split(";")[0].trim().toLowerCase();
      return element("Content-Type", {}, escapeXml(type));
    }
    default: {
      const value = m.attrs[field] ?? header(field);
      return value === undefined ? "" : element(field, {}, escapeXml(value));
    }
  }
}

/**
 * @param {OpenFolder} open
 * @returns {Message[]}
 */
function view(open) {
  const key = (/** @type {Message} */ m) => {
    switch (open.sortField) {
      case "SIZE":
        return sizeOf(m);
      case "Subject":
        return (m.headers.subject ?? "").toLowerCase();
      case "E-From":
        return (m.headers.from ?? "").toLowerCase();
      default:
        return m.internalDate.getTime();
    }
  };
  const sign = open.descending ? -1 : 1;
  return [...open.folder.messages].sort((a, b) => {
    const ka = key(a);
    const kb = key(b);
    return sign * (ka < kb ? -1 : ka > kb ? 1 : a.uid - b.uid);
  });
}

/** @param {Folder} folder */
const unseenOf = (folder) => folder.messages.filter((m) => !m.flags.includes("Seen")).length;

/**
 * Per session, the folders its handles hold open.
 * @type {WeakMap<Session, Map<string, OpenFolder>>}
 */
export const openFolders = new WeakMap();

/**
 * A message document (an `EMail` element) as MIME text: its address and
 * text headers, and its `MIME` tree; an uploaded part is filed empty.
 * @param {XmlElement} email
 * @returns {string}
 */
export function mimeFromElement(email) {
  const lines = [];
  for (const child of email.children) {
    if (child.tag === "MIME") continue;
    const name = child.attrs.realName;
    lines.push(`${child.tag}: ${name ? `"${name}" <${child.text}>` : child.text}`);
  }
  const body = email.children.find((c) => c.tag === "MIME");
  return [...lines, body ? mimePart(body, [0]) : "\r\n"].join("\r\n");
}

/**
 * @param {XmlElement} el
 * @param {number[]} counter numbers the boundaries of one message
 * @returns {string}
 */
function mimePart(el, counter) {
  const { type = "text", subtype = "plain" } = el.attrs;
  if (type === "multipart") {
    const boundary = `zenro-append-${counter[0]++}`;
    const parts = el.children
      .filter((c) => c.tag === "MIME")
      .map((c) => `--${boundary}\r\n${mimePart(c, counter)}\r\n`);
    return `Content-Type: multipart/${subtype}; boundary="${boundary}"\r\n\r\n${parts.join("")}--${boundary}--`;
  }
  if (el.attrs.uploadID !== undefined) {
    const file = el.attrs["disposition-filename"] ?? "attachment";
    return `Content-Type: ${type}/${subtype}\r\nContent-Disposition: attachment; filename="${file}"\r\n\r\n`;
  }
  const charset = el.attrs.charset ? `; charset=${el.attrs.charset}` : "";
  return `Content-Type: ${type}/${subtype}${charset}\r\n\r\n${el.text.replace(/\r?\n/g, "\r\n")}`;
}

/**
 * @param {{ switches: ReturnType<typeof import("./server.mjs").defaultSwitches>,
 *   mail: MailStore }} server
 * @returns {Record<string, Handler>}
 */
export function mailHandlers(server) {
  const { switches, mail: store } = server;
  const handles = openFolders;

  /** @param {Session} session */
  function openOf(session) {
    let map = handles.get(session);
    if (!map) {
      /** @type {Map<string, OpenFolder>} */
      const fresh = new Map();
      handles.set(session, fresh);
      map = fresh;
    }
    return map;
  }

  /**
   * Runs `body` with the folder behind the request's handle, or answers that
   * it was not opened.
   * @param {string} id
   * @param {XmlElement} item
   * @param {Session} session
   * @param {(open: OpenFolder) => string} body
   */
  function withOpen(id, item, session, body) {
    const open = openOf(session).get(item.attrs.folder ?? "");
    if (!open) return reply(id, { errorText: NOT_OPENED });
    return body(open);
  }

  /**
   * The messages of a folder named by UID, in the order asked.
   * @param {Folder} folder
   * @param {number[]} uids
   */
  const pick = (folder, uids) =>
    uids.map((uid) => folder.messages.find((m) => m.uid === uid)).filter((m) => m !== undefined);

  /**
   * Moves or copies the named messages; answers messageAdded for each when
   * the client asks for the new UIDs.
   * @param {boolean} move
   * @returns {Handler}
   */
  const transfer =
    (move) =>
    ({ id, item, session }) =>
      withOpen(id, item, session, (open) => {
        const target = store.resolve(session.userName, item.attrs.targetMailbox ?? "");
        if (!target) return reply(id, { errorText: NO_MAILBOX });
        let out = "";
        for (const m of pick(open.folder, uidsOf(item))) {
          const copy = store.addMessage(target, {
            raw: m.raw,
            flags: m.flags,
            date: m.internalDate.toISOString(),
          });
          if (move) store.removeMessage(open.folder, m);
          if (item.attrs.report === "uid")
            out += element("messageAdded", { id, mailbox: target.path, UID: String(copy.uid) });
        }
        return out + reply(id);
      });

  /**
   * The delta of a folder since a sync position, oldest change first.
   * @param {Folder} folder
   * @param {number} since
   */
  function changes(folder, since) {
    /** @type {{ seq: number, mode: string, message?: Message, uid: number }[]} */
    const out = [];
    for (const m of folder.messages) {
      const latest = Math.max(m.addedSeq, m.flagsSeq, m.attrsSeq);
      if (m.addedSeq > since) out.push({ seq: latest, mode: "added", message: m, uid: m.uid });
      else {
        if (m.flagsSeq > since)
          out.push({ seq: m.flagsSeq, mode: "flagsUpdated", message: m, uid: m.uid });
        if (m.attrsSeq > since)
          out.push({ seq: m.attrsSeq, mode: switches.attrChangeMode, message: m, uid: m.uid });
      }
    }
    for (const r of folder.removed) {
      if (r.seq > since) out.push({ seq: r.seq, mode: "removed", uid: r.uid });
    }
    return out.sort((a, b) => a.seq - b.seq);
  }

  /**
   * Opens a handle on the named mailbox and answers the "init" report.
   * @param {string} id
   * @param {XmlElement} item
   * @param {Session} session
   */
  function open(id, item, session) {
    const mailbox = item.attrs.mailbox ?? "";
    const folder = store.resolve(session.userName, mailbox);
    if (!folder) return reply(id, { errorText: NO_MAILBOX });
    const handle = item.attrs.folder ?? mailbox;
    const fields = item.children.filter((c) => c.tag === "field").map((c) => c.text.trim());
    openOf(session).set(handle, {
      folder,
      mailbox,
      sortField: item.attrs.sortField ?? "INTERNALDATE",
      descending: item.attrs.sortOrder === "desc",
      fields: fields.length ? fields : DEFAULT_FIELDS,
    });
    return element("folderReport", {
      id,
      folder: handle,
      mode: "init",
      UIDValidity: String(folder.uidValidity),
      messages: String(folder.messages.length),
      unseen: String(unseenOf(folder)),
      syncID: String(folder.seq),
    });
  }

  return {
    mailboxList: ({ id, item, session }) => {
      if (switches.listingErrors[item.attrs.filter ?? ""] !== undefined)
        return reply(id, { errorText: switches.listingErrors[item.attrs.filter ?? ""] });
      const filter = item.attrs.filter ?? "*";
      const { owner, folderPath, prefix } = store.ownerOf(session.userName, filter);
      const own = owner === session.userName;
      const match = matcher(folderPath);
      const visible = [...store.account(owner).folders.values()].filter(
        (f) =>
          (own || f.shared) &&
          // A folder without a class is a mail folder.
          (!item.attrs.mailboxClass || (f.mailboxClass || MAIL_CLASS) === item.attrs.mailboxClass),
      );
      const folders = visible.filter((f) => match.test(f.path));
      // Without pureFolder "yes" a parent that exists only as a path is listed too.
      const paths = new Set(store.account(owner).folders.keys());
      /** @type {Set<string>} */
      const parents = new Set();
      if (item.attrs.pureFolder !== "yes" && !item.attrs.mailboxClass) {
        for (const f of visible) {
          const segments = f.path.split("/");
          for (let n = 1; n < segments.length; n++) {
            const parent = segments.slice(0, n).join("/");
            if (!paths.has(parent) && match.test(parent)) parents.add(parent);
          }
        }
      }
      const entries = folders.map((f) =>
        element("mailbox", {
          id,
          mailbox: prefix + f.path,
          Class: f.mailboxClass || undefined,
          Messages: String(f.messages.length),
          Unseen: String(unseenOf(f)),
          Encrypted: f.encrypted ? "YES" : undefined,
          ownerName: owner,
        }),
      );
      for (const p of parents) entries.push(element("mailbox", { id, mailbox: prefix + p }));
      return entries.join("") || reply(id);
    },

    mailboxSubList: ({ id, item, session }) => {
      const match = matcher(item.attrs.filter ?? "*");
      const list = store.account(session.userName).subscriptions.filter((s) => match.test(s));
      return (
        list.map((name) => element("mailboxSubscription", { id, mailbox: name })).join("") ||
        reply(id)
      );
    },

    mailboxSubUpdate: ({ id, item, session }) => {
      const acc = store.account(session.userName);
      // "~dan/x" and "~dan@domain/x" name one folder.
      const canonical = (/** @type {string} */ path) => {
        const { owner, folderPath } = store.ownerOf(session.userName, path);
        return path.startsWith("~") ? `~${owner}/${folderPath}` : path;
      };
      for (const sub of item.children.filter((c) => c.tag === "mailboxSubscription")) {
        const name = sub.attrs.mailbox ?? "";
        acc.subscriptions = acc.subscriptions.filter((s) => canonical(s) !== canonical(name));
        if (sub.attrs.mode !== "remove") acc.subscriptions.push(name);
      }
      return reply(id);
    },

    folderOpen: ({ id, item, session }) => {
      if (switches.folderAlreadyOpened > 0) {
        switches.folderAlreadyOpened -= 1;
        return reply(id, { errorText: ALREADY_OPENED });
      }
      return open(id, item, session);
    },

    // Opens the handle again whether or not the session still holds it.
    folderReopen: ({ id, item, session }) => open(id, item, session),

    folderClose: ({ id, item, session }) =>
      withOpen(id, item, session, () => {
        openOf(session).delete(item.attrs.folder ?? "");
        return reply(id);
      }),

    folderBrowse: ({ id, item, session }) =>
      withOpen(id, item, session, (open) => {
        const range = item.children.find((c) => c.tag === "index");
        const from = Number(range?.attrs.from ?? 0);
        const till = Number(range?.attrs.till ?? from);
        const items = view(open)
          .map((m, index) => ({ m, index }))
          .filter(({ index }) => index >= from && index <= till)
          .map(({ m, index }) =>
            element(
              "folderReport",
              { id, folder: item.attrs.folder, index: String(index), UID: String(m.uid) },
              open.fields.map((f) => fieldXml(m, f, true)).join(""),
            ),
          );
        return items.join("") + reply(id);
      }),

    messageMark: ({ id, item, session }) =>
      withOpen(id, item, session, (open) => {
        const remove = item.attrs.mode === "delete";
        const names = (item.attrs.flags ?? "")
          .split(",")
          .map((f) => f.trim())
          .filter(Boolean);
        for (const m of pick(open.folder, uidsOf(item))) {
          let flags = [...m.flags];
          for (const name of names) {
            const [flag, off] =
              name === "Read"
                ? ["Seen", false]
                : name === "Unread"
                  ? ["Seen", true]
                  : name === "Unflagged"
                    ? ["Flagged", true]
                    : name.startsWith("-")
                      ? [name.slice(1), true]
                      : [name, false];
            flags = flags.filter((f) => f !== flag);
            if (!(off || remove)) flags.push(flag);
          }
          store.setFlags(open.folder, m, flags);
        }
        return reply(id);
      }),

    messageMove: transfer(true),
    messageCopy: transfer(false),

    messageRemove: ({ id, item, session }) => {
      const folder = item.attrs.mailbox
        ? store.resolve(session.userName, item.attrs.mailbox)
        : openOf(session).get(item.attrs.folder ?? "")?.folder;
      if (!folder) return reply(id, { errorText: item.attrs.mailbox ? NO_MAILBOX : NOT_OPENED });
      for (const m of pick(folder, uidsOf(item))) store.removeMessage(folder, m);
      return reply(id);
    },

    messageRedirect: ({ id, item, session }) =>
      withOpen(id, item, session, (open) => {
        const to = item.children.filter((c) => c.tag === "To").map((c) => c.text.trim());
        const [m] = pick(open.folder, uidsOf(item));
        if (!m) return reply(id, { errorText: "message not found" });
        if (to.length === 0) return reply(id, { errorText: "no recipients" });
        store.account(session.userName).redirected.push({ uid: m.uid, mailbox: open.mailbox, to });
        if (!m.flags.includes("Redirected"))
          store.setFlags(open.folder, m, [...m.flags, "Redirected"]);
        return reply(id);
      }),

    folderExpunge: ({ id, item, session }) =>
      withOpen(id, item, session, (open) => {
        const gone = open.folder.messages.filter((m) => m.flags.includes("Deleted"));
        for (const m of gone) store.removeMessage(open.folder, m);
        return element("folderExpunge", {
          id,
          folder: item.attrs.folder,
          expunged: String(gone.length),
        });
      }),

    folderSync: ({ id, item, session }) =>
      withOpen(id, item, session, (open) =>
        element("folderSync", {
          id,
          folder: item.attrs.folder,
          exists: String(open.folder.messages.length),
          unseen: String(unseenOf(open.folder)),
          recent: String(open.folder.messages.filter((m) => m.flags.includes("Recent")).length),
        }),
      ),

    mapMessageIdsToUids: ({ id, item, session }) => {
      const folder = store.resolve(session.userName, item.attrs.folder ?? "");
      if (!folder) return reply(id, { errorText: NO_MAILBOX });
      const bare = (/** @type {string} */ text) => text.trim().replace(/^<|>$/g, "");
      const found = item.children
        .filter((c) => c.tag === "messageId")
        .map((c) => ({
          text: c.text.trim(),
          m: folder.messages.find((m) => bare(m.headers["message-id"] ?? "") === bare(c.text)),
        }))
        .filter(({ m }) => m !== undefined)
        .map(({ text, m }) => element("messageId", { UID: String(m?.uid) }, escapeXml(text)));
      return element("mappedMessages", { id }, found.join(""));
    },

    mailboxSync: ({ id, item, session }) =>
      withOpen(id, item, session, (open) => {
        const { folder } = open;
        const clientID = item.attrs.clientID ?? "";
        const syncID = item.attrs.syncID ?? "0";
        const known = folder.syncIds.get(clientID) ?? new Set();
        if (syncID !== "0" && !known.has(syncID)) return reply(id, { errorText: UNKNOWN_SYNC_ID });
        const limit = Number(item.attrs.limit) > 0 ? Number(item.attrs.limit) : Infinity;
        const since = syncID === "0" ? 0 : Number(syncID);
        const all = changes(folder, since);
        const page = all.slice(0, limit);
        const hasMore = all.length > page.length;
        const next = String(hasMore ? page[page.length - 1].seq : folder.seq);
        known.add(next);
        folder.syncIds.set(clientID, known);
        const reports = page.map(({ mode, message, uid }) => {
          const attrs = { id, folder: item.attrs.folder, mode, UID: String(uid) };
          if (mode === "removed" || !message) return element("mailboxSyncReport", attrs);
          const fields =
            mode === "added"
              ? open.fields
              : mode === "flagsUpdated"
                ? ["FLAGS"]
                : ["FLAGS", ...Object.keys(message.attrs)];
          return element(
            "mailboxSyncReport",
            attrs,
            fields.map((f) => fieldXml(message, f, mode === "added")).join(""),
          );
        });
        const info = element("mailboxSyncReport", {
          id,
          folder: item.attrs.folder,
          mode: "info",
          syncID: next,
          hasMore: hasMore ? "yes" : "no",
        });
        return info + reports.join("");
      }),

    messageSubmit: ({ id, item, session }) => {
      const refused = submitMessage(store, session.userName, item);
      return reply(id, refused ? { errorText: refused } : {});
    },

    messageAppend: ({ id, item, session }) => {
      const name = item.attrs.mailbox ?? item.attrs.targetMailbox;
      const folder =
        name !== undefined
          ? store.resolve(session.userName, name)
          : openOf(session).get(item.attrs.folder ?? "")?.folder;
      if (!folder) return reply(id, { errorText: name !== undefined ? NO_MAILBOX : NOT_OPENED });
      const flags = (item.attrs.flags ?? "")
        .split(",")
        .map((f) => f.trim())
        .filter(Boolean);
      const raw = requestMime(item);
      const m = store.addMessage(folder, { raw, flags, date: appendDate(item.attrs.internalDate) });
      appended(store, folder, m, item);
      return (
        (item.attrs.report === "uid"
          ? element("messageAdded", { id, mailbox: folder.path, UID: String(m.uid) })
          : "") + reply(id)
      );
    },
  };
}
