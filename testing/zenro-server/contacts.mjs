// The contact requests of the test server. Contacts are items of folders of
// class "IPF.Contact" in the mail store: each keeps its card (vCard XML or
// vCard text) as its body under the headers the folder listing reports
// (Subject, To, X-Telnum, Organization), so listing, flagging and removing
// go through the mail requests. Here: `contactAppend`, the card inside
// `folderRead`, the directory (`listDirectory`) and the asynchronous folder
// reports that tell the sessions holding a contact folder what changed.

import { fieldXml, openFolders } from "./mail.mjs";
import { NO_MAILBOX } from "./mailStore.mjs";
import { element, escapeXml, parseXml, serializeXml } from "./xml.mjs";

export const CONTACT_CLASS = "IPF.Contact";
const NOT_OPENED = "folder has not been opened";
const REPORT_FIELDS = ["Subject", "E-To", "FLAGS", "X-Telnum", "Organization"];

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {import("./mailStore.mjs").MailStore} MailStore
 * @typedef {import("./mailStore.mjs").Folder} Folder
 * @typedef {import("./mailStore.mjs").MessageSpec} MessageSpec
 * @typedef {{ dn: string, fields: Record<string, string> }} DirectoryEntry
 */

/**
 * The directory the fixture users share.
 * @type {DirectoryEntry[]}
 */
export const DIRECTORY = [
  {
    dn: "uid=ann,ou=people,dc=example,dc=test",
    fields: {
      uid: "ann",
      cn: "Ann Example",
      mail: "ann@example.test",
      telephoneNumber: "+1 555 0101",
      title: "Editor",
      o: "Example Ltd",
    },
  },
  {
    dn: "uid=bob,ou=people,dc=example,dc=test",
    fields: {
      uid: "bob",
      cn: "Bob Second",
      mail: "bob@example.test",
      mobile: "+1 555 0102",
      ou: "Sales",
    },
  },
  {
    dn: "uid=abe,ou=people,dc=example,dc=test",
    fields: { uid: "abe", cn: "Abe (Ops) Star*", mail: "abe@example.test" },
  },
  {
    dn: "uid=room1,ou=rooms,dc=example,dc=test",
    fields: { uid: "room1", cn: "Board room" },
  },
];

/**
 * The value of a card property: its VALUE child, else its own text.
 * @param {XmlElement | undefined} el
 * @param {string} [child]
 */
function valueOf(el, child = "VALUE") {
  if (!el) return "";
  return (el.children.find((c) => c.tag === child)?.text ?? el.text).trim();
}

/**
 * The listing headers of a card: name, first address ("GROUP" for a group),
 * first phone and the organization with its unit after a comma, as the
 * server writes it.
 * @param {string} card vCard XML or vCard text
 */
function cardHeaders(card) {
  if (!card.trimStart().startsWith("<")) {
    /** @type {Record<string, string>} */
    const props = {};
    for (const line of card.replace(/\r?\n[ \t]/g, "").split(/\r?\n/)) {
      const colon = line.indexOf(":");
      if (colon <= 0) continue;
      const name = line.slice(0, colon).split(";")[0].toUpperCase();
      props[name] ??= line.slice(colon + 1);
    }
    const [org = "", unit = ""] = (props.ORG ?? "").split(";");
    return { name: props.FN ?? "", to: props.EMAIL ?? "", tel: props.TEL ?? "", org, unit };
  }
  const root = parseXml(card);
  const find = (/** @type {string} */ tag) => root.children.find((c) => c.tag === tag);
  const org = find("ORG");
  if (root.tag === "vCardGroup")
    return { name: valueOf(find("FN")), to: "GROUP", tel: "", org: "", unit: "" };
  const email = find("EMAIL");
  const tel = find("TEL");
  return {
    name: valueOf(find("FN")),
    to: valueOf(email) || valueOf(email, "USERID"),
    tel: valueOf(tel) || valueOf(tel, "NUMBER"),
    org: valueOf(org, "ORGNAME"),
    unit: valueOf(org, "ORGUNIT"),
  };
}

/**
 * A contact item of the mail store made from its card.
 * @param {string} card
 * @param {string[]} [flags]
 * @returns {MessageSpec}
 */
export function contactItem(card, flags = []) {
  const { name, to, tel, org, unit } = cardHeaders(card);
  const line = (/** @type {string} */ header, /** @type {string} */ value) =>
    value ? `${header}: ${value.replace(/[\r\n]+/g, " ")}\r\n` : "";
  const raw =
    line("Subject", name) +
    line("To", to) +
    line("X-Telnum", tel) +
    line("Organization", org ? `${org}, ${unit}` : "") +
    "Content-Type: text/x-vcard\r\n\r\n" +
    card;
  return { raw, flags };
}

/**
 * The stored card of a contact item as reply content: its XML element, or
 * vCard text inside a text part.
 * @param {string} raw
 */
export function cardContent(raw) {
  const split = raw.search(/\r?\n\r?\n/);
  const card = split < 0 ? "" : raw.slice(split).replace(/^\r?\n\r?\n/, "");
  if (card.trimStart().startsWith("<")) return serializeXml(parseXml(card));
  return element("MIME", { type: "text", subtype: "x-vcard" }, escapeXml(card));
}

/**
 * The pieces of a filter value between its unescaped stars, unescaped: "\\XX"
 * (hex, RFC 4515) or a backslash before "(", ")", "\\" or "*".
 * @param {string} raw
 * @param {(what: string) => never} fail
 */
function valuePieces(raw, fail) {
  const pieces = [""];
  for (let i = 0; i < raw.length; i++) {
    const c = raw[i];
    if (c === "*") pieces.push("");
    else if (c === "(" || c === ")") fail("bad item");
    else if (c !== "\\") pieces[pieces.length - 1] += c;
    else if (/^[0-9a-fA-F]{2}$/.test(raw.slice(i + 1, i + 3))) {
      pieces[pieces.length - 1] += String.fromCharCode(parseInt(raw.slice(i + 1, i + 3), 16));
      i += 2;
    } else if ("()\\*".includes(raw[i + 1] ?? "")) {
      pieces[pieces.length - 1] += raw[++i];
    } else fail("bad escape");
  }
  return pieces;
}

/**
 * A small LDAP filter reader (RFC 4515): "&", "|", "!", presence and
 * equality with "*" substrings, values with \XX or backslash escapes. Answers a test of
 * an entry's fields; throws on a filter that does not read.
 * @param {string} text
 * @returns {(fields: Record<string, string>) => boolean}
 */
export function readLdapFilter(text) {
  let pos = 0;
  /** @type {(what: string) => never} */
  const fail = (what) => {
    throw new Error(`invalid filter: ${what} at ${pos}`);
  };
  /** @returns {(fields: Record<string, string>) => boolean} */
  const filter = () => {
    if (text[pos] !== "(") fail("( expected");
    pos++;
    /** @type {(fields: Record<string, string>) => boolean} */
    let test;
    const op = text[pos];
    if (op === "&" || op === "|") {
      pos++;
      /** @type {((fields: Record<string, string>) => boolean)[]} */
      const parts = [];
      while (text[pos] === "(") parts.push(filter());
      if (!parts.length) fail("empty list");
      test = op === "&" ? (f) => parts.every((p) => p(f)) : (f) => parts.some((p) => p(f));
    } else if (op === "!") {
      pos++;
      const inner = filter();
      test = (f) => !inner(f);
    } else {
      const eq = text.indexOf("=", pos);
      let end = eq + 1;
      while (eq >= 0 && end < text.length && text[end] !== ")") end += text[end] === "\\" ? 2 : 1;
      if (eq < 0 || end >= text.length) fail("attribute=value expected");
      const attr = text.slice(pos, eq);
      const raw = text.slice(eq + 1, end);
      if (!/^[A-Za-z][\w-]*$/.test(attr)) fail("bad item");
      const pieces = valuePieces(raw, fail);
      const pattern = new RegExp(
        "^" + pieces.map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join(".*") + "$",
        "is",
      );
      test = (f) => {
        const value = f[attr];
        return value !== undefined && (raw === "*" || pattern.test(value));
      };
      pos = end;
    }
    if (text[pos] !== ")") fail(") expected");
    pos++;
    return test;
  };
  const test = filter();
  if (pos !== text.length) fail("trailing text");
  return test;
}

/**
 * @param {{ mail: MailStore, sessions: Map<string, Session>,
 *   pushAsync: (urlID: string, xml: string) => number }} server
 */
export function contacts(server) {
  const { mail: store } = server;
  /** @type {DirectoryEntry[]} */
  const directory = structuredClone(DIRECTORY);

  // Every session holding a changed contact folder open hears of the change.
  store.onChange((folder, mode, message) => {
    if (folder.mailboxClass !== CONTACT_CLASS) return;
    for (const session of server.sessions.values()) {
      for (const [handle, open] of openFolders.get(session) ?? []) {
        if (open.folder !== folder) continue;
        const fields =
          mode === "removed" ? "" : REPORT_FIELDS.map((f) => fieldXml(message, f, true)).join("");
        server.pushAsync(
          session.urlID,
          element("folderReport", { folder: handle, mode, UID: String(message.uid) }, fields),
        );
      }
    }
  });

  /** @type {Record<string, Handler>} */
  const handlers = {
    contactAppend: ({ id, item, session }) => {
      const name = item.attrs.targetMailbox;
      const folder = name
        ? store.resolve(session.userName, name)
        : openFolders.get(session)?.get(item.attrs.folder ?? "")?.folder;
      if (!folder) return element("response", { id, errorText: name ? NO_MAILBOX : NOT_OPENED });
      const [card] = item.children;
      const body = card ? serializeXml(card) : item.text.trim();
      if (!body) return element("response", { id, errorText: "contact data is missing" });
      const replaced = item.attrs.replacesUID;
      const old = folder.messages.find((m) => String(m.uid) === replaced);
      if (replaced && !old && item.attrs.checkOld === "yes")
        return element("response", { id, errorText: "message not found" });
      // A changed card keeps its flags (a favourite stays one).
      const added = store.addMessage(folder, contactItem(body, old?.flags));
      if (old) store.removeMessage(folder, old);
      const uid =
        item.attrs.report === "uid"
          ? element("messageAdded", { id, mailbox: folder.path, UID: String(added.uid) })
          : "";
      return uid + element("response", { id });
    },

    listDirectory: ({ id, item }) => {
      let test;
      try {
        test = readLdapFilter(item.attrs.filter || "(objectClass=*)");
      } catch (err) {
        return element("response", { id, errorText: String(/** @type {Error} */ (err).message) });
      }
      const base = item.attrs.baseDN ?? "$domain$";
      const wanted = item.children.filter((c) => c.tag === "field").map((c) => c.text.trim());
      const limit = Number(item.attrs.limit) > 0 ? Number(item.attrs.limit) : Infinity;
      const found = directory
        .filter((e) => base === "$domain$" || e.dn.endsWith(base))
        .filter((e) => test({ objectClass: "person", ...e.fields }))
        .slice(0, limit)
        .map((e) =>
          element(
            "directoryData",
            { id, name: e.dn },
            Object.entries(e.fields)
              .filter(([name]) => !wanted.length || wanted.includes(name))
              .map(([name, value]) => element("field", { name }, escapeXml(value)))
              .join(""),
          ),
        );
      return found.join("") + element("response", { id });
    },
  };

  return { handlers, directory };
}
