// Instant messaging on the test server: `signalBind`/`signalUnbind` of a
// session, `sendIM` delivered to the peer's bound sessions as `readIM`, the
// roster with `rosterList` and `rosterSet` (pushing `presence` and
// `rosterItem` elements to both parties), and the history files
// "private/IM/<peer>.log" the server writes for every text message.

import { element, escapeXml, serializeXml } from "./xml.mjs";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./server.mjs").User} User
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {{ name: string, groups: string[], subscription: string, ask?: string }} RosterEntry
 * @typedef {{ roster?: Record<string, RosterEntry>, imRequests?: string[],
 *   presence?: { presence: string, status: string } }} ImUser
 * @typedef {{ clientID: string, readIM: boolean, presence: boolean }} Binding
 */

const CHAT_STATES = new Set(["composing", "paused", "gone", "active", "inactive"]);

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

/** The time as the server writes it: local "YYYYMMDDTHHMMSS". */
function stamp(date = new Date()) {
  const p = (/** @type {number} */ n) => String(n).padStart(2, "0");
  return (
    `${date.getFullYear()}${p(date.getMonth() + 1)}${p(date.getDate())}` +
    `T${p(date.getHours())}${p(date.getMinutes())}${p(date.getSeconds())}`
  );
}

/**
 * @param {{ users: Map<string, User>, sessions: Map<string, Session>,
 *   pushAsync: (urlID: string, xml: string) => number,
 *   files: { node: (user: string, path: string) => { bytes: Buffer } | undefined,
 *     put: (user: string, path: string, bytes: Buffer | null) => unknown } }} server
 */
export function imHandlers(server) {
  const { users, sessions, pushAsync, files } = server;
  /** @type {WeakMap<Session, Binding>} */
  const bindings = new WeakMap();
  let messageCounter = 0;

  /** @param {string} name */
  const imUser = (name) => /** @type {ImUser} */ (users.get(name));

  /**
   * The account an address names: a user of that name, or for an address
   * with a domain the user named by its local part.
   * @param {string} address
   */
  function userOf(address) {
    const plain = address.split("/")[0];
    const local = plain.split("@")[0];
    return users.has(plain) ? plain : users.has(local) ? local : null;
  }

  /** @param {string} name */
  function rosterOf(name) {
    const user = imUser(name);
    user.roster ??= {};
    return user.roster;
  }

  /** @param {string} name */
  function requestsOf(name) {
    const user = imUser(name);
    user.imRequests ??= [];
    return user.imRequests;
  }

  /**
   * Pushes an element to the user's sessions bound for that kind of element.
   * @param {string} name
   * @param {"readIM" | "presence"} kind
   * @param {string} xml
   */
  function pushTo(name, kind, xml) {
    for (const session of sessions.values()) {
      if (session.userName === name && bindings.get(session)?.[kind]) pushAsync(session.urlID, xml);
    }
  }

  /**
   * @param {string} jid
   * @param {Partial<RosterEntry> & { subscription: string }} entry
   * @param {string} [id]
   */
  function rosterItem(jid, entry, id) {
    const groups = (entry.groups ?? []).map((g) => element("group", {}, escapeXml(g))).join("");
    return element(
      "rosterItem",
      { id, peer: jid, name: entry.name, subscription: entry.subscription, ask: entry.ask },
      groups,
    );
  }

  /** A user's own presence as the other party sees it. */
  function presenceOf(/** @type {string} */ name) {
    const signedIn = [...sessions.values()].some((s) => s.userName === name && !s.x2authPending);
    const record = imUser(name).presence;
    if (!signedIn || !record || record.presence === "offline")
      return element("presence", { from: name, type: "unavailable" });
    return element(
      "presence",
      { from: name },
      element("presence", {}, escapeXml(record.presence)) +
        element("status", {}, escapeXml(record.status)),
    );
  }

  /**
   * Appends a line to "private/IM/<peer>.log" of the owner.
   * @param {string} owner
   * @param {string} peer
   * @param {string} direction
   * @param {string} text
   */
  function logLine(owner, peer, direction, text) {
    for (const dir of ["/private", "/private/IM"]) {
      if (!files.node(owner, dir)) files.put(owner, dir, null);
    }
    const path = `/private/IM/${peer}.log`;
    // One message per line: line breaks of the text become blanks.
    const line = `${stamp()}\t${direction}\t${text.replace(/[\r\n]+/g, " ")}\n`;
    const before = files.node(owner, path)?.bytes ?? Buffer.alloc(0);
    files.put(owner, path, Buffer.concat([before, Buffer.from(line)]));
  }

  /**
   * Both entries of a pair become "both" and each side learns the other's presence.
   * @param {string} me
   * @param {string} peer
   * @param {RosterEntry} mine
   */
  function befriend(me, peer, mine) {
    const theirs = rosterOf(peer)[me] ?? { name: me, groups: [], subscription: "none" };
    rosterOf(me)[peer] = { ...mine, subscription: "both", ask: undefined };
    rosterOf(peer)[me] = { ...theirs, subscription: "both", ask: undefined };
    imUser(me).imRequests = requestsOf(me).filter((r) => r !== peer);
    imUser(peer).imRequests = requestsOf(peer).filter((r) => r !== me);
    pushTo(me, "presence", rosterItem(peer, rosterOf(me)[peer]));
    pushTo(peer, "presence", rosterItem(me, rosterOf(peer)[me]));
    pushTo(me, "presence", presenceOf(peer));
    pushTo(peer, "presence", presenceOf(me));
  }

  /**
   * @param {string} me
   * @param {XmlElement} item
   * @returns {string | null} an errorText, or null
   */
  function rosterSet(me, item) {
    const peer = userOf(item.attrs.peer ?? "");
    if (!peer) return "unknown peer";
    if (peer === me) return "cannot subscribe to yourself";
    const groups = item.children.filter((c) => c.tag === "group").map((c) => c.text);
    const roster = rosterOf(me);
    const existing = roster[peer];
    switch (item.attrs.subscription) {
      case "subBoth": {
        /** @type {RosterEntry} */
        const mine = {
          name: item.attrs.name ?? existing?.name ?? peer,
          groups: groups.length ? groups : (existing?.groups ?? []),
          subscription: existing?.subscription ?? "none",
        };
        // The peer asked first: this answers the request.
        if (requestsOf(me).includes(peer) || existing?.subscription === "both") {
          befriend(me, peer, mine);
          return null;
        }
        roster[peer] = { ...mine, ask: "subscribe" };
        pushTo(me, "presence", rosterItem(peer, roster[peer]));
        if (!requestsOf(peer).includes(me)) requestsOf(peer).push(me);
        pushTo(peer, "presence", element("presence", { from: me, type: "subscribe" }));
        return null;
      }
      case "unsubscribed": {
        imUser(me).imRequests = requestsOf(me).filter((r) => r !== peer);
        const theirs = rosterOf(peer)[me];
        if (theirs?.ask === "subscribe") {
          rosterOf(peer)[me] = { ...theirs, ask: undefined };
          pushTo(peer, "presence", rosterItem(me, rosterOf(peer)[me]));
        }
        pushTo(peer, "presence", element("presence", { from: me, type: "unsubscribed" }));
        return null;
      }
      case "remove": {
        if (!existing) return "not in the roster";
        delete roster[peer];
        pushTo(me, "presence", rosterItem(peer, { subscription: "remove" }));
        const theirs = rosterOf(peer)[me];
        if (theirs) {
          rosterOf(peer)[me] = { ...theirs, subscription: "none", ask: undefined };
          pushTo(peer, "presence", rosterItem(me, rosterOf(peer)[me]));
          pushTo(peer, "presence", element("presence", { from: me, type: "unavailable" }));
        }
        return null;
      }
      case "update": {
        if (!existing) return "not in the roster";
        roster[peer] = { ...existing, name: item.attrs.name ?? existing.name, groups };
        pushTo(me, "presence", rosterItem(peer, roster[peer]));
        return null;
      }
      default:
        return "unknown subscription";
    }
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    signalBind: ({ id, item, session }) => {
      bindings.set(session, {
        clientID: item.attrs.clientID ?? "",
        readIM: item.attrs.readIM === "yes",
        presence: item.attrs.presence === "yes",
      });
      return reply(id);
    },

    signalUnbind: ({ id, session }) => {
      bindings.delete(session);
      return reply(id);
    },

    // A text or a chat state for the peer's bound sessions; a text is logged on both sides.
    sendIM: ({ id, item, session }) => {
      const peer = userOf(item.attrs.peer ?? "");
      if (!peer) return reply(id, { errorText: "unknown peer" });
      const me = session.userName;
      const body = item.children.find((c) => c.tag === "body");
      const state = item.children.find((c) => CHAT_STATES.has(c.tag));
      if (!body?.text && !state) return reply(id, { errorText: "empty message" });
      const content = item.children.map(serializeXml).join("");
      const attrs = { from: me, type: item.attrs.type, subject: item.attrs.subject };
      pushTo(peer, "readIM", element("readIM", attrs, content));
      if (body?.text) {
        logLine(me, peer, ">", body.text);
        logLine(peer, me, "<", body.text);
      }
      messageCounter += 1;
      return reply(id, { messageId: `im-${messageCounter}` });
    },

    rosterList: ({ id, session }) => {
      const me = session.userName;
      const entries = Object.entries(rosterOf(me)).map(([jid, entry]) =>
        rosterItem(jid, entry, id),
      );
      const requests = requestsOf(me).map((from) =>
        element("subscription", { id, type: "subscribe", from }),
      );
      return entries.join("") + requests.join("");
    },

    rosterSet: ({ id, item, session }) => {
      const error = rosterSet(session.userName, item);
      return error ? reply(id, { errorText: error }) : reply(id);
    },
  };

  return {
    handlers,
    /** The binding of a session, when it has one. */
    binding: (/** @type {Session} */ session) => bindings.get(session),
  };
}
