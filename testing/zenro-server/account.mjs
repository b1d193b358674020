// The account requests of the test server: preferences, the password change,
// mailbox administration, the server-side URL fetch, helper-program tasks and the
// account status. Preferences and status live on the fixture's user
// objects, mailboxes in the mail store.

import { NO_MAILBOX } from "./mailStore.mjs";
import { peerRequest } from "./peerRequest.mjs";
import { element, escapeXml, parseXml, serializeXml } from "./xml.mjs";

const FETCH_TIMEOUT_MS = 10000;

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").User} User
 * @typedef {{ prefs: Record<string, string>, status: Record<string, string> }} Account
 */

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

/**
 * Fills in the state a user starts with.
 * @param {User} fixtureUser
 * @returns {Account}
 */
function account(fixtureUser) {
  const user = /** @type {Partial<Account>} */ (fixtureUser);
  user.prefs ??= {};
  user.status ??= {};
  return /** @type {Account} */ (user);
}

/**
 * @param {{ switches: ReturnType<typeof import("./server.mjs").defaultSwitches>,
 *   sessions: Map<string, import("./server.mjs").Session>,
 *   pushAsync: (urlID: string, xml: string) => number,
 *   mail: import("./mailStore.mjs").MailStore }} server
 * @returns {Record<string, Handler>}
 */
export function accountHandlers(server) {
  const { switches, mail } = server;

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
    // A read of one preference answers in the shape the switch names.
    prefsRead: ({ id, item, user }) => {
      const { prefs } = account(user);
      const name = item.attrs.name;
      if (!name) return element("prefs", { id }, Object.values(prefs).join(""));
      const stored = prefs[name];
      if (switches.prefsReplyShape === "prefs") return element("prefs", { id }, stored ?? "");
      const pref = stored ? parseXml(stored) : { tag: name, attrs: {}, text: "", children: [] };
      const withId = (/** @type {import("./xml.mjs").XmlElement} */ el) =>
        serializeXml({ ...el, attrs: { ...el.attrs, id } });
      if (switches.prefsReplyShape === "direct") return withId(pref);
      return pref.children.map(withId).join("") || reply(id);
    },

    prefsStore: ({ id, item, session, user }) => {
      const { prefs } = account(user);
      for (const child of item.children) prefs[child.tag] = serializeXml(child);
      announcePrefs(session.userName);
      return reply(id);
    },

    // A user whose identity may not change its password has `changePassword` false.
    passwordModify: ({ id, item, user }) => {
      const fixtureUser = /** @type {User} */ (user);
      if (fixtureUser.changePassword === false)
        return reply(id, { errorText: "password change is not allowed" });
      if (item.attrs.oldPassword !== fixtureUser.password)
        return reply(id, { errorText: "Incorrect current password" });
      if (!item.attrs.newPassword) return reply(id, { errorText: "new password is empty" });
      fixtureUser.password = item.attrs.newPassword;
      return reply(id);
    },

    mailboxCreate: ({ id, item, session }) => {
      const { folders } = mail.account(session.userName);
      const name = item.attrs.mailbox ?? "";
      if (!name) return reply(id, { errorText: "mailbox name is missing" });
      if (folders.has(name)) return reply(id, { errorText: "mailbox already exists" });
      // A name ending in ".embox" makes an encrypted folder.
      mail.createFolder(session.userName, {
        path: name,
        class: item.attrs.mailboxClass,
        encrypted: name.endsWith(".embox"),
      });
      return reply(id);
    },

    mailboxRemove: ({ id, item, session }) => {
      const { folders } = mail.account(session.userName);
      const name = item.attrs.mailbox ?? "";
      if (!folders.has(name)) return reply(id, { errorText: NO_MAILBOX });
      const children = [...folders.keys()].filter((m) => m.startsWith(name + "/"));
      if (children.length && item.attrs.withChildren !== "yes")
        return reply(id, { errorText: "mailbox has submailboxes" });
      for (const path of [name, ...children]) folders.delete(path);
      return reply(id);
    },

    mailboxRename: ({ id, item, session }) => {
      const acc = mail.account(session.userName);
      const { mailbox: from = "", newMailbox: to = "" } = item.attrs;
      if (!acc.folders.has(from)) return reply(id, { errorText: NO_MAILBOX });
      if (!to || acc.folders.has(to)) return reply(id, { errorText: "mailbox already exists" });
      acc.folders = new Map(
        [...acc.folders].map(([path, folder]) => {
          if (path !== from && !path.startsWith(from + "/")) return [path, folder];
          folder.path = to + path.slice(from.length);
          return [folder.path, folder];
        }),
      );
      return reply(id);
    },

    emptyMailbox: ({ id, item, session }) => {
      const folder = mail.account(session.userName).folders.get(item.attrs.mailbox ?? "");
      if (!folder) return reply(id, { errorText: NO_MAILBOX });
      for (const message of [...folder.messages]) mail.removeMessage(folder, message);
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
        const sent = { method, headers, body: method === "GET" ? undefined : body };
        // A peer behind the tests' own CA (the switch holds its PEM) is fetched trusting it.
        const response =
          switches.retrieveCa && url.startsWith("https:")
            ? await peerRequest(url, { ...sent, ca: switches.retrieveCa, timeoutMs: limit })
            : await fetch(url, { ...sent, signal: AbortSignal.timeout(limit) });
        const text = Buffer.isBuffer(response.body)
          ? response.body.toString("utf8")
          : await /** @type {Response} */ (response).text();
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
