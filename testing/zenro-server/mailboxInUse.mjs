// A mailbox another session still holds: the switch `mailboxRemoveInUse`
// makes the next n `mailboxRemove` requests answer "mailbox is in use".

import { element } from "./xml.mjs";

/** @typedef {import("./server.mjs").Handler} Handler */

export function mailboxInUseSwitches() {
  return {
    mailboxRemoveInUse: 0, // the next n mailboxRemove requests answer "mailbox is in use"
  };
}

/**
 * Puts the switch in front of the `mailboxRemove` already in `handlers`.
 * @param {{ switches: ReturnType<typeof mailboxInUseSwitches>,
 *   handlers: Record<string, Handler> }} server
 * @returns {Record<string, Handler>}
 */
export function mailboxInUseHandlers({ switches, handlers }) {
  const remove = handlers.mailboxRemove;
  return {
    mailboxRemove: (context) => {
      if (switches.mailboxRemoveInUse <= 0) return remove(context);
      switches.mailboxRemoveInUse -= 1;
      return element("response", { id: context.id, errorText: "mailbox is in use" });
    },
  };
}
