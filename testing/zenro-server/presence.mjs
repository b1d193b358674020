// Presence and profile cards on the test server: `presenceSet` (recorded on
// the user and shown to other users' sessions as a `presence` element), the
// presence script "/sessionadmin.wovk" and the profile vCard files
// "profile.vcf" and "~user/profile.vcf".

import { element, escapeXml, serializeXml } from "./xml.mjs";

const PROFILE_FILE = "profile.vcf";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").User} User
 * @typedef {{ presence: string, status: string, priority?: string }} PresenceRecord
 * @typedef {{ presence?: PresenceRecord, profile?: string }} PresenceUser
 * @typedef {{ status: number, body: unknown }} ScriptAnswer
 */

/** Presence lookup and profile reply shapes a test can switch between. */
export function presenceSwitches() {
  return {
    /** @type {"array" | "fields"} */
    accountPresenceShape: "fields", // an answer's presence as { presence, status } or [state, status]
    /** @type {"fileData" | "direct"} */
    profileReplyShape: "fileData", // a profile read: the vCard inside fileData, or the vCard itself
  };
}

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

/** @param {User} user */
const presenceUser = (user) => /** @type {PresenceUser} */ (user);

/**
 * @param {import("./xml.mjs").XmlElement} item
 * @param {string} tag
 */
const childText = (item, tag) => item.children.find((c) => c.tag === tag)?.text ?? "";

/**
 * @param {{ switches: ReturnType<typeof presenceSwitches>,
 *   users: Map<string, User>,
 *   sessions: Map<string, import("./server.mjs").Session>,
 *   pushAsync: (urlID: string, xml: string) => number }} server
 */
export function presenceService(server) {
  const { switches, users, sessions } = server;

  /**
   * The account an address names: a user of that name, or for an address
   * with a domain the user named by its local part.
   * @param {string} address
   */
  function userOf(address) {
    const local = address.split("@")[0];
    return users.has(address) ? address : users.has(local) ? local : null;
  }

  /** @param {string} userName */
  const isSignedIn = (userName) =>
    [...sessions.values()].some((s) => s.userName === userName && !s.x2authPending);

  /**
   * The owner of a profile file name, or an errorText.
   * @param {string} fileName
   * @param {string} self
   * @returns {{ owner: string } | { error: string }}
   */
  function profileOwner(fileName, self) {
    if (fileName === PROFILE_FILE) return { owner: self };
    const match = /^~([^/]+)\/profile\.vcf$/.exec(fileName);
    if (!match) return { error: "file not found" };
    const owner = userOf(match[1]);
    return owner ? { owner } : { error: "no such account" };
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    // Recorded on the user and announced to every session of the other users.
    presenceSet: ({ id, item, session, user }) => {
      /** @type {PresenceRecord} */
      const record = { presence: childText(item, "presence"), status: childText(item, "status") };
      if (item.attrs.priority !== undefined) record.priority = item.attrs.priority;
      presenceUser(user).presence = record;
      const announcement = element(
        "presence",
        { from: session.userName },
        element("presence", {}, escapeXml(record.presence)) +
          element("status", {}, escapeXml(record.status)),
      );
      for (const other of sessions.values()) {
        if (other.userName !== session.userName) server.pushAsync(other.urlID, announcement);
      }
      return reply(id);
    },

    // Profile cards; the file storage hands its vCard reads and writes here.
    fileRead: ({ id, item, session }) => {
      if (item.attrs.type !== "vcard") return reply(id, { errorText: "file not found" });
      const found = profileOwner(item.attrs.fileName ?? "", session.userName);
      if ("error" in found) return reply(id, { errorText: found.error });
      const card = presenceUser(/** @type {User} */ (users.get(found.owner))).profile;
      if (!card) return reply(id, { errorText: "file not found" });
      if (switches.profileReplyShape === "fileData") return element("fileData", { id }, card);
      return card.replace(/^<([\w.:-]+)/, (open) => `${open} id="${escapeXml(id)}"`);
    },

    fileWrite: ({ id, item, session, user }) => {
      if (item.attrs.type !== "vcard") return reply(id, { errorText: "file type not supported" });
      const found = profileOwner(item.attrs.fileName ?? "", session.userName);
      if ("error" in found) return reply(id, { errorText: found.error });
      if (found.owner !== session.userName) return reply(id, { errorText: "access denied" });
      const card = item.children.find((c) => c.tag.toLowerCase() === "vcard");
      if (!card || item.children.length !== 1)
        return reply(id, { errorText: "one vCard element expected" });
      presenceUser(user).profile = serializeXml(card);
      return reply(id);
    },
  };

  /**
   * The server's presence script: POST "/sessionadmin.wovk" with the form
   * fields session, op "getAccountPresence", paramType "json" and param (a
   * JSON array of addresses). Answers one entry per address; an address of
   * no account gets an `error` entry, an account without a signed-in session
   * is "offline".
   * @param {string} body
   * @returns {ScriptAnswer}
   */
  function sessionAdmin(body) {
    const form = new URLSearchParams(body);
    const session = sessions.get(form.get("session") ?? "");
    if (!session || session.x2authPending) return { status: 401, body: { error: "no session" } };
    if (form.get("op") !== "getAccountPresence" || form.get("paramType") !== "json")
      return { status: 400, body: { error: "unknown operation" } };
    /** @type {unknown} */
    let addresses;
    try {
      addresses = JSON.parse(form.get("param") ?? "");
    } catch {
      addresses = null;
    }
    if (!Array.isArray(addresses) || !addresses.every((a) => typeof a === "string"))
      return { status: 400, body: { error: "param must be a JSON array of addresses" } };
    /** @type {Record<string, unknown>} */
    const answer = {};
    for (const address of /** @type {string[]} */ (addresses)) {
      const name = userOf(address);
      if (!name) {
        answer[address] = { error: "unknown account" };
        continue;
      }
      const recorded = presenceUser(/** @type {User} */ (users.get(name))).presence;
      const online = isSignedIn(name) && recorded;
      const presence = online ? recorded.presence : "offline";
      const status = online ? recorded.status : "";
      answer[address] =
        switches.accountPresenceShape === "array"
          ? { presence: [presence, status] }
          : { presence, status };
    }
    return { status: 200, body: answer };
  }

  return { handlers, sessionAdmin };
}
