// The test server's mail store: per user a set of folders holding messages
// (raw MIME text, flags, an internal date), each folder with a change log
// that the delta sync reads. Loaded from mail/fixture.json (or a user's own
// `mail` entry) and .eml files; tests change it through the same methods
// the requests use.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const EML_DIR = join(dirname(fileURLToPath(import.meta.url)), "mail");
/** @type {unknown} */
const mailFixture = JSON.parse(readFileSync(join(EML_DIR, "fixture.json"), "utf8"));
const MAIL_FIXTURE = /** @type {Record<string, MailSpec>} */ (mailFixture);
const STANDARD_FOLDERS = [
  "INBOX",
  "Drafts",
  "Sent Items",
  "Trash",
  { path: "Calendar", class: "IPF.Appointment" },
  { path: "Contacts", class: "IPF.Contact" },
  { path: "Notes", class: "IPF.StickyNote" },
  { path: "Tasks", class: "IPF.Task" },
];
export const NO_MAILBOX = "mailbox does not exist";

/**
 * @typedef {{ eml?: string, raw?: string, flags?: string[], date?: string }} MessageSpec
 * @typedef {string | { path: string, class?: string, shared?: boolean, encrypted?: boolean,
 *   messages?: MessageSpec[], generated?: number }} FolderSpec
 * @typedef {{ folders?: FolderSpec[], subscriptions?: string[] }} MailSpec
 * @typedef {{ realName: string, email: string }} Address
 * @typedef {{ uid: number, raw: string, flags: string[], internalDate: Date,
 *   headers: Record<string, string>, attrs: Record<string, string>,
 *   addedSeq: number, flagsSeq: number, attrsSeq: number, email?: string }} Message
 * @typedef {{ path: string, mailboxClass: string, shared: boolean, encrypted: boolean,
 *   uidValidity: number, uidNext: number, seq: number, messages: Message[],
 *   removed: { uid: number, seq: number }[], syncIds: Map<string, Set<string>> }} Folder
 * @typedef {{ owner: string, folders: Map<string, Folder>, subscriptions: string[],
 *   submitted: { attrs: Record<string, string>, mime: string, email?: string }[],
 *   redirected: { uid: number, mailbox: string, to: string[] }[] }} MailAccount
 * @typedef {(folder: Folder, mode: "added" | "removed" | "updated", message: Message) => void}
 *   FolderListener
 */

let uidValidityCounter = 1700000000;

const GENERATED_SENDERS = ["Ada Lovelace", "Grace Hopper", "Alan Turing", "Edsger Dijkstra"];
const GENERATED_START = Date.UTC(2025, 0, 1);

/**
 * The i-th message of a generated folder: senders, subjects, sizes, flags
 * and dates vary, an hour apart from the start of 2025.
 * @param {number} i
 * @returns {MessageSpec}
 */
export function generatedMessage(i) {
  const sender = GENERATED_SENDERS[i % GENERATED_SENDERS.length];
  const address = sender.toLowerCase().replace(/ /g, ".") + "@example.test";
  const date = new Date(GENERATED_START + i * 3600000).toUTCString();
  const body = "Line of the generated message.\r\n".repeat(1 + (i % 7));
  const raw =
    `From: ${sender} <${address}>\r\nTo: Lena Bulk <lena@example.test>\r\n` +
    `Subject: Generated message ${i + 1}\r\nDate: ${date}\r\n` +
    `Message-ID: <generated-${i + 1}@example.test>\r\n\r\n${body}`;
  /** @type {string[]} */
  const flags = [];
  if (i % 3 !== 0) flags.push("Seen");
  if (i % 10 === 0) flags.push("Flagged");
  return { raw, flags };
}

/**
 * Header fields of a MIME text, names in lower case, folded lines joined.
 * @param {string} raw
 */
export function readHeaders(raw) {
  const end = raw.search(/\r?\n\r?\n/);
  const block = end < 0 ? raw : raw.slice(0, end);
  /** @type {Record<string, string>} */
  const headers = {};
  for (const line of block.replace(/\r?\n[ \t]+/g, " ").split(/\r?\n/)) {
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    const name = line.slice(0, colon).trim().toLowerCase();
    headers[name] ??= line.slice(colon + 1).trim();
  }
  return headers;
}

/**
 * An address list header as name and address pairs.
 * @param {string | undefined} text
 * @returns {Address[]}
 */
export function readAddresses(text) {
  if (!text) return [];
  /** @type {string[]} */
  const pieces = [];
  let current = "";
  let quoted = false;
  let angle = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\" && quoted) {
      current += c + (text[++i] ?? "");
      continue;
    }
    if (c === '"') quoted = !quoted;
    else if (c === "<" && !quoted) angle = true;
    else if (c === ">" && !quoted) angle = false;
    if (c === "," && !quoted && !angle) {
      pieces.push(current);
      current = "";
    } else current += c;
  }
  pieces.push(current);
  return pieces
    .map((piece) => piece.trim())
    .filter(Boolean)
    .map((piece) => {
      const match = /^(.*)<([^>]*)>$/.exec(piece);
      if (!match) return { realName: "", email: piece };
      let name = match[1].trim();
      if (name.startsWith('"') && name.endsWith('"') && name.length > 1)
        name = name.slice(1, -1).replace(/\\(.)/g, "$1");
      return { realName: name, email: match[2].trim() };
    });
}

/** @param {Map<string, { mail?: MailSpec }>} users */
export function createMailStore(users) {
  /** @type {Map<string, MailAccount>} */
  const accounts = new Map();
  /** @type {Set<FolderListener>} */
  const listeners = new Set();

  /**
   * @param {Folder} folder
   * @param {"added" | "removed" | "updated"} mode
   * @param {Message} message
   */
  const announce = (folder, mode, message) => {
    for (const listener of listeners) listener(folder, mode, message);
  };

  /** @type {Array<(owner: string, acc: MailAccount) => void>} */
  const fixtureHooks = [];

  /**
   * @param {Folder} folder
   * @param {MessageSpec} spec
   */
  function addMessage(folder, spec) {
    const raw = spec.raw ?? readFileSync(join(EML_DIR, spec.eml ?? ""), "utf8");
    const headers = readHeaders(raw);
    const date = new Date(spec.date ?? headers.date ?? Date.now());
    folder.seq += 1;
    /** @type {Message} */
    const message = {
      uid: folder.uidNext++,
      raw,
      flags: [...(spec.flags ?? [])],
      internalDate: Number.isNaN(date.getTime()) ? new Date() : date,
      headers,
      attrs: {},
      addedSeq: folder.seq,
      flagsSeq: 0,
      attrsSeq: 0,
    };
    folder.messages.push(message);
    announce(folder, "added", message);
    return message;
  }

  /**
   * @param {FolderSpec} spec
   * @returns {Folder}
   */
  function newFolder(spec) {
    const s = typeof spec === "string" ? { path: spec } : spec;
    /** @type {Folder} */
    const folder = {
      path: s.path,
      mailboxClass: s.class ?? "",
      shared: Boolean(s.shared),
      encrypted: Boolean(s.encrypted),
      uidValidity: uidValidityCounter++,
      uidNext: 1,
      seq: 0,
      messages: [],
      removed: [],
      syncIds: new Map(),
    };
    for (const m of s.messages ?? []) addMessage(folder, m);
    for (let i = 0; i < (s.generated ?? 0); i++) addMessage(folder, generatedMessage(i));
    return folder;
  }

  /**
   * @param {string} owner
   * @param {MailSpec} spec
   */
  function load(owner, spec) {
    /** @type {MailAccount} */
    const acc = {
      owner,
      folders: new Map(),
      subscriptions: [...(spec.subscriptions ?? [])],
      submitted: [],
      redirected: [],
    };
    for (const f of spec.folders ?? STANDARD_FOLDERS) {
      const folder = newFolder(f);
      acc.folders.set(folder.path, folder);
    }
    accounts.set(owner, acc);
    return acc;
  }

  /** @param {string} owner */
  function account(owner) {
    const known = accounts.get(owner);
    if (known) return known;
    const acc = load(owner, users.get(owner)?.mail ?? MAIL_FIXTURE[owner] ?? {});
    for (const hook of fixtureHooks) hook(owner, acc);
    return acc;
  }

  /**
   * A mailbox path as the user names it: "~owner/folder" reaches another
   * user's shared folder (an owner without a domain gets the user's domain
   * when only that spelling exists).
   * @param {string} user
   * @param {string} path
   */
  function ownerOf(user, path) {
    if (!path.startsWith("~")) return { owner: user, folderPath: path, prefix: "" };
    const slash = path.indexOf("/");
    const named = path.slice(1, slash < 0 ? undefined : slash);
    const domain = user.includes("@") ? user.slice(user.indexOf("@")) : "";
    const owner = users.has(named) || named.includes("@") || !domain ? named : named + domain;
    return {
      owner,
      folderPath: slash < 0 ? "" : path.slice(slash + 1),
      prefix: "~" + named + "/",
    };
  }

  /**
   * The folder a user reaches under a path, or null.
   * @param {string} user
   * @param {string} path
   */
  function resolve(user, path) {
    const { owner, folderPath } = ownerOf(user, path);
    if (!users.has(owner)) return null;
    const folder = account(owner).folders.get(folderPath);
    if (!folder || (owner !== user && !folder.shared)) return null;
    return folder;
  }

  /**
   * @param {Folder} folder
   * @param {Message} message
   */
  function removeMessage(folder, message) {
    folder.messages = folder.messages.filter((m) => m !== message);
    folder.seq += 1;
    folder.removed.push({ uid: message.uid, seq: folder.seq });
    announce(folder, "removed", message);
  }

  /**
   * @param {Folder} folder
   * @param {Message} message
   * @param {string[]} flags
   */
  function setFlags(folder, message, flags) {
    const next = [...new Set(flags)];
    if (next.join(",") === message.flags.join(",")) return;
    message.flags = next;
    folder.seq += 1;
    message.flagsSeq = folder.seq;
    announce(folder, "updated", message);
  }

  /**
   * Changes message attributes (such as X-Color) that the delta sync reports
   * apart from flags.
   * @param {Folder} folder
   * @param {Message} message
   * @param {Record<string, string>} attrs
   */
  function setAttrs(folder, message, attrs) {
    Object.assign(message.attrs, attrs);
    folder.seq += 1;
    message.attrsSeq = folder.seq;
  }

  return {
    accounts,
    load,
    account,
    ownerOf,
    resolve,
    addMessage,
    removeMessage,
    setFlags,
    setAttrs,
    /**
     * Calls `listener` on every message added, removed or flagged; answers
     * the function that stops it.
     * @param {FolderListener} listener
     */
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /**
     * Runs after an account is built from the fixture (not after `load`), so
     * other modules can fill in their own fixture items.
     * @param {(owner: string, acc: MailAccount) => void} hook
     */
    onFixtureLoad: (hook) => void fixtureHooks.push(hook),
    /** Forgets every change; the next use reloads the fixture. */
    reset: () => accounts.clear(),
    /**
     * @param {string} owner
     * @param {FolderSpec} spec
     */
    createFolder(owner, spec) {
      const folder = newFolder(spec);
      account(owner).folders.set(folder.path, folder);
      return folder;
    },
  };
}

/** @typedef {ReturnType<typeof createMailStore>} MailStore */
