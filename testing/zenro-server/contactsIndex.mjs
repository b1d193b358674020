// The server-built contacts index: "DOWNLOAD/private/index/contacts.db" is a
// SQLite file (FTS4 table `contacts`, user version 2) built on request from
// the user's contact folders, and the search program's command
// "fetchContactsIndex" answers, in a taskEvent, the rows added since the
// client's high-water marks and the known uids that are gone.

import { CONTACT_CLASS } from "./contacts.mjs";
import { helperTaskParam } from "./helperTask.mjs";
import { loadSqlJs } from "./sqlJs.mjs";
import { element, escapeXml, parseXml } from "./xml.mjs";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {import("./mailStore.mjs").MailStore} MailStore
 * @typedef {Record<string, string | number>} ContactRow
 */

export const COLUMNS = [
  "mailbox",
  "uid",
  "date",
  "type",
  "fullName",
  "firstName",
  "lastName",
  "emails",
  "phones",
  "organization",
  "department",
  "title",
  "addresses",
  "notes",
  "birthday",
  "website",
  "members",
  "flags",
  "hasCertificate",
  "certificate",
];
const NUMERIC = new Set(["uid", "date", "hasCertificate"]);
const MISSING_PAGE =
  "<!DOCTYPE html><html><head><title>Error</title></head><body>" +
  "<p>The requested file was not found.</p></body></html>";
const EVENT_DELAY_MS = 10;

/** Contacts index switches, merged into the server's. */
export function contactsIndexSwitches() {
  return {
    /** @type {"built" | "none" | "tiny" | "notSqlite"} */
    contactsIndexFile: "built", // what contacts.db answers: the built file, a 404 page, 50 bytes, text
    contactsIndexSilent: false, // fetchContactsIndex starts but never answers
  };
}

/**
 * @param {XmlElement} el
 * @param {string} tag
 */
const all = (el, tag) => el.children.filter((c) => c.tag.toUpperCase() === tag);
/** @param {XmlElement | undefined} el */
const value = (el, sub = "VALUE") =>
  el ? (el.children.find((c) => c.tag === sub)?.text ?? el.text).trim() : "";

/**
 * The row of a stored card (vCard XML, a group, or vCard text).
 * @param {string} mailbox
 * @param {import("./mailStore.mjs").Message} message
 * @returns {ContactRow}
 */
export function cardRow(mailbox, message) {
  const split = message.raw.search(/\r?\n\r?\n/);
  const card = split < 0 ? "" : message.raw.slice(split).trim();
  /** @type {ContactRow} */
  const row = Object.fromEntries(COLUMNS.map((c) => [c, NUMERIC.has(c) ? 0 : ""]));
  Object.assign(row, {
    mailbox,
    uid: message.uid,
    date: Math.floor(message.internalDate.getTime() / 1000),
    type: "person",
    fullName: message.headers.subject ?? "",
    flags: message.flags.join(" "),
  });
  if (!card.startsWith("<")) {
    for (const line of card.replace(/\r?\n[ \t]/g, "").split(/\r?\n/)) {
      const colon = line.indexOf(":");
      const name = line.slice(0, colon).split(";")[0].toUpperCase();
      const text = line.slice(colon + 1).trim();
      if (name === "EMAIL") row.emails = row.emails ? `${row.emails}, ${text}` : text;
      if (name === "TEL") row.phones = row.phones ? `${row.phones}, ${text}` : text;
      if (name === "FN") row.fullName = text;
      if (name === "N") [row.lastName = "", row.firstName = ""] = text.split(";");
      if (name === "ORG") [row.organization = "", row.department = ""] = text.split(";");
      if (name === "TITLE") row.title = text;
      if (name === "NOTE") row.notes = text;
    }
    return row;
  }
  const root = parseXml(card);
  const one = (/** @type {string} */ tag) => all(root, tag)[0];
  row.fullName = value(one("FN")) || row.fullName;
  if (root.tag === "vCardGroup") {
    row.type = "group";
    row.members = all(root, "MEMBER")
      .map((m) => (m.attrs.CN ? `${m.attrs.CN} <${value(m)}>` : value(m)))
      .join(", ");
    return row;
  }
  const n = one("N");
  if (n) [row.firstName, row.lastName] = [value(n, "GIVEN"), value(n, "FAMILY")];
  row.emails = all(root, "EMAIL")
    .map((e) => value(e) || value(e, "USERID"))
    .join(", ");
  row.phones = all(root, "TEL")
    .map((t) => value(t) || value(t, "NUMBER"))
    .join(", ");
  [row.organization, row.department] = [value(one("ORG"), "ORGNAME"), value(one("ORG"), "ORGUNIT")];
  [row.title, row.notes, row.birthday] = [
    value(one("TITLE")),
    value(one("NOTE")),
    value(one("BDAY")),
  ];
  row.website = value(one("URL"));
  row.addresses = all(root, "ADR")
    .map((a) =>
      ["STREET", "LOCALITY", "REGION", "PCODE", "CTRY"]
        .map((part) => value(all(a, part)[0]))
        .filter(Boolean)
        .join(", "),
    )
    .filter(Boolean)
    .join("; ");
  const key = one("KEY");
  if (key) [row.hasCertificate, row.certificate] = [1, value(key)];
  return row;
}

/**
 * @param {{ switches: ReturnType<typeof contactsIndexSwitches> & { taskPrograms: string[] },
 *   mail: MailStore,
 *   pushAsync: (urlID: string, xml: string) => number,
 *   later: (ms: number, fn: () => void) => void, otherTasks: Handler }} server
 */
export function createContactsIndex({ switches, mail, pushAsync, later, otherTasks }) {
  /** Parameters of every fetchContactsIndex, in arrival order. */
  /** @type {Record<string, unknown>[]} */
  const fetches = [];
  let counter = 0;

  /** @param {string} user */
  function rowsOf(user) {
    /** @type {Map<string, ContactRow[]>} */
    const out = new Map();
    for (const folder of mail.account(user).folders.values()) {
      if (folder.mailboxClass !== CONTACT_CLASS) continue;
      out.set(
        folder.path,
        folder.messages.map((m) => cardRow(folder.path, m)),
      );
    }
    return out;
  }

  /**
   * The user's contacts index file.
   * @param {string} user
   */
  async function buildFile(user) {
    const SQL = await loadSqlJs();
    const db = new SQL.Database();
    try {
      const columns = COLUMNS.map((c) => `${c} ${NUMERIC.has(c) ? "INTEGER" : "TEXT"}`);
      db.run(`CREATE VIRTUAL TABLE contacts USING fts4(${columns.join(", ")})`);
      db.run("PRAGMA user_version = 2");
      const insert = `INSERT INTO contacts VALUES (${COLUMNS.map(() => "?").join(", ")})`;
      for (const rows of rowsOf(user).values())
        for (const row of rows)
          db.run(
            insert,
            COLUMNS.map((c) => row[c]),
          );
      return Buffer.from(db.export());
    } finally {
      db.close();
    }
  }

  /**
   * Answers the download of contacts.db.
   * @param {string} user
   * @returns {Promise<{ status: number, type: string, body: Buffer | string }>}
   */
  async function download(user) {
    switch (switches.contactsIndexFile) {
      case "none":
        return { status: 404, type: "text/html", body: MISSING_PAGE };
      case "tiny":
        return { status: 200, type: "application/octet-stream", body: Buffer.alloc(50, 1) };
      case "notSqlite":
        return { status: 200, type: "application/octet-stream", body: MISSING_PAGE.repeat(4) };
      default:
        return { status: 200, type: "application/octet-stream", body: await buildFile(user) };
    }
  }

  /**
   * "Mailbox:a,b|Other:c" as mailbox -> numbers.
   * @param {unknown} text
   */
  function readMarks(text) {
    /** @type {Map<string, number[]>} */
    const out = new Map();
    for (const part of String(text ?? "").split("|")) {
      const colon = part.lastIndexOf(":");
      if (colon <= 0) continue;
      const uids = part
        .slice(colon + 1)
        .split(",")
        .map(Number)
        .filter((n) => Number.isInteger(n));
      out.set(part.slice(0, colon), uids);
    }
    return out;
  }

  /**
   * Rows above each mailbox's mark (every row of an unmarked mailbox) and the
   * known uids that are gone.
   * @param {string} user
   * @param {Record<string, unknown>} param
   */
  function changesFor(user, param) {
    const since = readMarks(param.sinceUID);
    const known = readMarks(param.knownUIDs);
    /** @type {Record<string, ContactRow[]>} */
    const added = {};
    /** @type {Record<string, number[]>} */
    const deleted = {};
    const rows = rowsOf(user);
    for (const [mailbox, list] of rows) {
      const mark = since.get(mailbox)?.[0] ?? 0;
      const fresh = list.filter((row) => Number(row.uid) > mark);
      if (fresh.length) added[mailbox] = fresh;
    }
    for (const [mailbox, uids] of known) {
      const present = new Set((rows.get(mailbox) ?? []).map((row) => Number(row.uid)));
      const gone = uids.filter((uid) => !present.has(uid));
      if (gone.length) deleted[mailbox] = gone;
    }
    return { added, deleted };
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    taskStart: (context) => {
      const { id, item, session } = context;
      const param = helperTaskParam(item, switches, "multimailboxsearch", "fetchContactsIndex");
      if (!param) return otherTasks(context);
      if (param.sessionid !== session.urlID)
        return element("response", { id, errorText: "session mismatch" });
      fetches.push(param);
      counter += 1;
      const taskRef = `cidx-${counter}`;
      if (!switches.contactsIndexSilent) {
        const data = changesFor(session.userName, param);
        later(EVENT_DELAY_MS, () => {
          const text = JSON.stringify({ type: "contactsIndexData", data: JSON.stringify(data) });
          try {
            pushAsync(
              session.urlID,
              element("taskEvent", { taskRef, eventName: "reportSearchResult" }, escapeXml(text)),
            );
          } catch {
            // the session ended meanwhile
          }
        });
      }
      return element("taskCreated", { id, taskRef });
    },
  };

  return { handlers, download, fetches, buildFile };
}
