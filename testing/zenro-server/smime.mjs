// S/MIME unlocking: `SMIMEUnlock` opens the user's private key for the
// session when the password matches the fixture user's `smimePassword`.
// Until then the encrypted folders of such a user refuse `folderOpen` and
// `folderReopen`.

import { element } from "./xml.mjs";

export const LOCKED = "no access to encrypted mailbox";
export const WRONG_PASSWORD = "wrong storage password";

/** The sessions whose private key is open; security.mjs locks them again. */
export const unlockedSessions = /** @type {WeakSet<Session>} */ (new WeakSet());

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 */

/**
 * Adds `SMIMEUnlock` and guards the folder openers already in `handlers`.
 * @param {{ mail: import("./mailStore.mjs").MailStore,
 *   handlers: Record<string, Handler> }} server
 * @returns {Record<string, Handler>}
 */
export function smimeHandlers({ mail, handlers }) {
  const unlocked = unlockedSessions;

  /** @param {Handler} opener @returns {Handler} */
  const guarded = (opener) => (context) => {
    const { id, item, session, user } = context;
    const password = /** @type {{ smimePassword?: string }} */ (user).smimePassword;
    const folder = mail.resolve(session.userName, item.attrs.mailbox ?? "");
    if (password && folder?.encrypted && !unlocked.has(session))
      return element("response", { id, errorText: LOCKED });
    return opener(context);
  };

  return {
    folderOpen: guarded(handlers.folderOpen),
    folderReopen: guarded(handlers.folderReopen),
    SMIMEUnlock: ({ id, item, session, user }) => {
      const password = /** @type {{ smimePassword?: string }} */ (user).smimePassword;
      if (!password || item.attrs.password !== password)
        return element("response", { id, errorText: WRONG_PASSWORD });
      unlocked.add(session);
      return element("response", { id });
    },
  };
}
