// Submitting and appending message documents: the EMail element is kept as
// the client sent it, a submit files its copy in the target folder (refused
// when that folder cannot be resolved for the user), and an append that
// replaces a draft removes the draft it names.

import { NO_MAILBOX } from "./mailStore.mjs";
import { mimeFromElement } from "./mail.mjs";
import { serializeXml } from "./xml.mjs";

/**
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {import("./mailStore.mjs").MailStore} MailStore
 * @typedef {import("./mailStore.mjs").Folder} Folder
 * @typedef {import("./mailStore.mjs").Message} Message
 */

/** @param {XmlElement} item */
const emailOf = (item) => item.children.find((c) => c.tag === "EMail");

/**
 * The MIME text of a request: its EMail element (the signed or encrypted
 * inner one when wrapped), else the text it carries.
 * @param {XmlElement} item
 */
export function requestMime(item) {
  const email = emailOf(item);
  if (!email) return item.text;
  return mimeFromElement(emailOf(email) ?? email);
}

/**
 * "YYYYMMDDTHHMMSSZ" as an ISO date; other texts unchanged.
 * @param {string | undefined} text
 */
export function appendDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text ?? "");
  return m ? `${m[1]}-${m[2]}-${m[3]}T${m[4]}:${m[5]}:${m[6]}Z` : text;
}

/**
 * Records a submit and files its copy; answers the refusal text, else null.
 * @param {MailStore} store
 * @param {string} user
 * @param {XmlElement} item
 */
export function submitMessage(store, user, item) {
  const target = item.attrs.targetMailbox;
  const mime = requestMime(item);
  if (target !== undefined) {
    const folder = store.resolve(user, target);
    if (!folder) return NO_MAILBOX;
    const flags = (item.attrs.flags ?? "")
      .split(",")
      .map((f) => f.trim())
      .filter(Boolean);
    store.addMessage(folder, { raw: mime, flags });
  }
  const email = emailOf(item);
  store.account(user).submitted.push({
    attrs: { ...item.attrs },
    mime,
    email: email && serializeXml(email),
  });
  return null;
}

/**
 * After an append: the EMail element kept on the message, and the draft the
 * append replaces removed.
 * @param {MailStore} store
 * @param {Folder} folder
 * @param {Message} message
 * @param {XmlElement} item
 */
export function appended(store, folder, message, item) {
  const email = emailOf(item);
  if (email) message.email = serializeXml(email);
  const replaced = Number(item.attrs.replacesUID);
  const old = folder.messages.find((m) => m.uid === replaced && m !== message);
  if (old) store.removeMessage(folder, old);
}
