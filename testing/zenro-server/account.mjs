// The account requests of the test server: preferences, mailbox
// administration, the server-side URL fetch, helper-program tasks and the
// account status. State lives on the fixture's user objects.

import { element, escapeXml, serializeXml } from "./xml.mjs";

const STANDARD_MAILBOXES = [
  "INBOX",
  "Drafts",
  "Sent Items",
  "Trash",
  "Calendar",
  "Contacts",
  "Notes",
  "Tasks",
];
const FETCH_TIMEOUT_MS = 10000;

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").User} User
 * @typedef {{ prefs: Record<string, string>, mailboxes: string[],
 *   mailboxClasses: Record<string, string>, subscriptions: string[], emptied: string[],
 *   status: Record<string, string> }} Account
 */

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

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

/**
 * Fills in the state a user starts with.
 * @param {User} fixtureUser
 * @returns {Account}
 */
function account(fixtureUser) {
  const user = /** @type {Partial<Account>} */ (fixtureUser);
  user.prefs ??= {};
  user.mailboxes ??= [...STANDARD_MAILBOXES];
  user.mailboxClasses ??= {};
  user.subscriptions ??= [];
  user.emptied ??= [];
  user.status ??= {};
  return /** @type {Account} */ (user);
}

/**
 * @param {{ switches: ReturnType<typeof import("./server.mjs").defaultSwitches>,
 *   sessions: Map<string, import("./server.mjs").Session>,
 *   pushAsync: (urlID: string, xml: string) => number }} server
 * @returns {Record<string, Handler>}
 */
export function accountHandlers(server) {
  const { switches } = server;

  /**
   * Tells every session of the user that the preferences changed.
   * @param {string} userName
   */
  function announcePrefs(userName) {
    for (const session of server.sessions.values()) {
      if (session.userName === userName) server.pushAsync(session.urlID, element("prefsModified"));
    }
  }

  return {
    prefsRead: ({ id, user }) => {
      const { prefs } = account(user);
      return element("prefs", { id }, Object.values(prefs).join(""));
    },

    prefsStore: ({ id, item, session, user }) => {
      const { prefs } = account(user);
      for (const child of item.children) prefs[child.tag] = serializeXml(child);
      announcePrefs(session.userName);
      return reply(id);
    },

    mailboxList: ({ id, item, user }) => {
      const match = matcher(item.attrs.filter ?? "*");
      const { mailboxes, mailboxClasses } = account(user);
      return (
        mailboxes
          .filter((name) => match.test(name))
          .map((name) =>
            element("mailbox", { id, mailbox: name, mailboxClass: mailboxClasses[name] }),
          )
          .join("") || reply(id)
      );
    },

    mailboxSubList: ({ id, user }) => {
      const { subscriptions } = account(user);
      return (
        subscriptions.map((name) => element("subscription", { id, mailbox: name })).join("") ||
        reply(id)
      );
    },

    mailboxCreate: ({ id, item, user }) => {
      const { mailboxes, mailboxClasses } = account(user);
      const name = item.attrs.mailbox ?? "";
      if (!name) return reply(id, { errorText: "mailbox name is missing" });
      if (mailboxes.includes(name)) return reply(id, { errorText: "mailbox already exists" });
      mailboxes.push(name);
      if (item.attrs.mailboxClass) mailboxClasses[name] = item.attrs.mailboxClass;
      return reply(id);
    },

    mailboxRemove: ({ id, item, user }) => {
      const state = account(user);
      const name = item.attrs.mailbox ?? "";
      if (!state.mailboxes.includes(name)) return reply(id, { errorText: "unknown mailbox" });
      const children = state.mailboxes.filter((m) => m.startsWith(name + "/"));
      if (children.length && item.attrs.withChildren !== "yes")
        return reply(id, { errorText: "mailbox has submailboxes" });
      state.mailboxes = state.mailboxes.filter((m) => m !== name && !children.includes(m));
      return reply(id);
    },

    mailboxRename: ({ id, item, user }) => {
      const state = account(user);
      const { mailbox: from = "", newMailbox: to = "" } = item.attrs;
      if (!state.mailboxes.includes(from)) return reply(id, { errorText: "unknown mailbox" });
      if (!to || state.mailboxes.includes(to))
        return reply(id, { errorText: "mailbox already exists" });
      state.mailboxes = state.mailboxes.map((m) =>
        m === from ? to : m.startsWith(from + "/") ? to + m.slice(from.length) : m,
      );
      return reply(id);
    },

    emptyMailbox: ({ id, item, user }) => {
      const state = account(user);
      const name = item.attrs.mailbox ?? "";
      if (!state.mailboxes.includes(name)) return reply(id, { errorText: "unknown mailbox" });
      state.emptied.push(name);
      return reply(id);
    },

    // The server fetches the URL itself and answers its status and body.
    retrieveURL: async ({ id, item }) => {
      const { url, method = "GET", timeout } = item.attrs;
      /** @type {Record<string, string>} */
      const headers = {};
      for (const field of item.children.find((c) => c.tag === "supplFields")?.children ?? []) {
        headers[field.attrs.name] = field.text;
      }
      if (item.attrs["Content-Type"]) {
        headers["Content-Type"] =
          item.attrs["Content-Type"] + "/" + (item.attrs["Content-Subtype"] ?? "plain");
      }
      const body = item.children.find((c) => c.tag === "body")?.text;
      const limit = timeout ? Number(timeout) * 1000 : FETCH_TIMEOUT_MS;
      try {
        const response = await fetch(url, {
          method,
          headers,
          body: method === "GET" ? undefined : body,
          signal: AbortSignal.timeout(limit),
        });
        const text = await response.text();
        return element(
          "retrievedURL",
          { id, url, responseCode: String(response.status), responseText: response.statusText },
          escapeXml(text),
        );
      } catch (err) {
        return reply(id, { errorText: "cannot retrieve URL: " + String(err) });
      }
    },

    // Helper programs: the switch lists those installed; a started task
    // reports a taskEvent unless the switch says the server sends none.
    taskStart: ({ id, item }) => {
      const program = item.attrs.programName ?? "";
      if (!switches.taskPrograms.includes(program))
        return reply(id, { errorText: `program ${program} is not available` });
      const taskID = String(Math.floor(Math.random() * 1e9));
      const created = element("taskCreated", { id, taskID });
      return switches.taskEvents
        ? created + element("taskEvent", { taskID, state: "done" })
        : created;
    },

    readStatus: ({ id, user }) => {
      const { status } = account(user);
      const { encryptedMailboxesAllowed, ...counters } = status;
      const flag =
        encryptedMailboxesAllowed === undefined
          ? ""
          : element("EncryptedMailboxesAllowed", {}, escapeXml(encryptedMailboxesAllowed));
      return element("accountStatus", { id, ...counters }, flag);
    },
  };
}
