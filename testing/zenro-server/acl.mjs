// Access lists of the test server: the account's own list (who may act for
// the user: x delegate, j calls, c create) kept on the user object as
// `accountACL`, and the access lists of mailboxes kept beside the mail
// store's folders. A mailbox with entries is shared.

import { NO_MAILBOX } from "./mailStore.mjs";
import { element, escapeXml } from "./xml.mjs";

const MAILBOX_RIGHTS = /^[lrswipcda]*$/;

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").User} User
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {import("./mailStore.mjs").Folder} Folder
 */

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

/** @param {Map<string, string> | Record<string, string>} entries */
const aclElements = (entries) =>
  [...(entries instanceof Map ? entries : Object.entries(entries))]
    .map(([pattern, rights]) => element("aclElem", { pattern }, escapeXml(rights)))
    .join("");

/**
 * The `aclElem` children of an update, or an error text.
 * @param {XmlElement} item
 * @returns {{ pattern: string, rights: string, clear: boolean }[] | string}
 */
function updates(item) {
  const list = [];
  for (const child of item.children.filter((c) => c.tag === "aclElem")) {
    const pattern = child.attrs.pattern ?? "";
    if (!pattern) return "pattern is missing";
    const rights = child.text.trim();
    list.push({ pattern, rights, clear: child.attrs.mode === "clear" || rights === "" });
  }
  return list;
}

/** @param {{ mail: import("./mailStore.mjs").MailStore }} server */
export function createAcl({ mail }) {
  /** @type {WeakMap<Folder, Map<string, string>>} */
  const mailboxAcls = new WeakMap();

  /** @param {Folder} folder */
  function aclOf(folder) {
    let entries = mailboxAcls.get(folder);
    if (!entries) {
      entries = new Map();
      mailboxAcls.set(folder, entries);
    }
    return entries;
  }

  /**
   * The user's own folder of that name, or null.
   * @param {string} user
   * @param {string} mailbox
   */
  const ownFolder = (user, mailbox) =>
    mailbox.startsWith("~") ? null : (mail.account(user).folders.get(mailbox) ?? null);

  /**
   * Sets (or, with empty rights, removes) one entry of a folder's list.
   * @param {Folder} folder
   * @param {string} pattern
   * @param {string} rights
   */
  function setMailboxRights(folder, pattern, rights) {
    const entries = aclOf(folder);
    if (rights) entries.set(pattern, rights);
    else entries.delete(pattern);
    folder.shared = entries.size > 0;
  }

  /**
   * The user's mailboxes that have entries, in folder order.
   * @param {string} user
   * @returns {{ mailbox: string, entries: Map<string, string> }[]}
   */
  function sharedMailboxes(user) {
    return [...mail.account(user).folders.values()]
      .map((folder) => ({ mailbox: folder.path, entries: aclOf(folder) }))
      .filter(({ entries }) => entries.size > 0);
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    accountACLList: ({ id, user }) =>
      element("accountACL", { id }, aclElements(user.accountACL ?? {})),

    accountACLUpdate: ({ id, item, user }) => {
      const list = updates(item);
      if (typeof list === "string") return reply(id, { errorText: list });
      const acl = { ...(user.accountACL ?? {}) };
      for (const { pattern, rights, clear } of list) {
        if (clear) delete acl[pattern];
        else acl[pattern] = rights;
      }
      user.accountACL = acl;
      return reply(id);
    },

    mailboxACLList: ({ id, item, session }) => {
      const mailbox = item.attrs.mailbox ?? "";
      const folder = ownFolder(session.userName, mailbox);
      if (!folder) return reply(id, { errorText: NO_MAILBOX });
      return element("mailboxACL", { id, mailbox }, aclElements(aclOf(folder)));
    },

    mailboxACLUpdate: ({ id, item, session }) => {
      const folder = ownFolder(session.userName, item.attrs.mailbox ?? "");
      if (!folder) return reply(id, { errorText: NO_MAILBOX });
      const list = updates(item);
      if (typeof list === "string") return reply(id, { errorText: list });
      if (list.some(({ rights }) => !MAILBOX_RIGHTS.test(rights)))
        return reply(id, { errorText: "invalid rights" });
      for (const { pattern, rights, clear } of list)
        setMailboxRights(folder, pattern, clear ? "" : rights);
      return reply(id);
    },
  };

  return { handlers, aclOf, setMailboxRights, sharedMailboxes, ownFolder };
}
