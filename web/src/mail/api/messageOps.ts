// Operations on the messages of an open server folder: browsing, marking,
// redirecting, the paged bulk moves, copies and deletes, the counters and
// the Message-ID lookup.

import { formRequestBody, getZENROClient, type RequestParams } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { getPrefs } from "../../core/prefs";
import { beginBulk, endBulk } from "../../core/requestGate";
import type { ZENROElement } from "../../core/xml";
import { openFolder } from "./folders";
import { parseEmailSummary, type Email } from "./summary";

/** Called per finished page of a move or copy with the page's UIDs and the new ones. */
export type PageCallback = (uids: string[], newUids: string[]) => void | Promise<void>;

const PAGE_SIZE = 101;

let mapCommandRejected = false;

const pref = (key: string, fallback: string): string => {
  const value = getPrefs()[key];
  return typeof value === "string" && value !== "" ? value : fallback;
};

const uidBody = (uids: string[]) =>
  formRequestBody({ xmlList: uids.map((uid) => ({ node: "UID", body: { text: uid } })) });

export async function getEmails(
  mailbox: string,
  { from = 0, till = 49 }: { from?: number; till?: number } = {},
): Promise<Email[]> {
  const folder = await openFolder(mailbox);
  const { data } = await getZENROClient().request("folderBrowse", {
    folder,
    requestBody: formRequestBody({
      xml: { node: "index", atts: { from: String(from), till: String(till) } },
    }),
  });
  const out: Email[] = [];
  for (const item of data) {
    if (item._tagName !== "folderReport" || item.index === undefined) continue;
    const email = parseEmailSummary(item, mailbox);
    if (email) out.push(email);
  }
  return out;
}

/** Sets the flags on the messages, or with the mode "delete" clears them. */
export async function markMessages(
  mailbox: string,
  uids: string[],
  flags: string,
  mode?: "delete",
): Promise<void> {
  const folder = await openFolder(mailbox);
  await getZENROClient().request("messageMark", {
    folder,
    flags,
    mode,
    requestBody: uidBody(uids),
  });
}

export const markAsRead = (mailbox: string, uids: string[]) => markMessages(mailbox, uids, "Read");
export const markAsUnread = (mailbox: string, uids: string[]) =>
  markMessages(mailbox, uids, "Unread");
export const toggleFlag = (mailbox: string, uids: string[], on: boolean) =>
  markMessages(mailbox, uids, on ? "Flagged" : "-Flagged");

export async function markAsJunk(mailbox: string, uids: string[], junk: boolean): Promise<void> {
  await markMessages(mailbox, uids, junk ? "Junk" : "-Junk");
  if (junk && mailbox.toLowerCase() !== "junk") {
    await moveEmails(mailbox, pref("JunkBox", "Junk"), uids);
  }
}

export async function messageRedirect(
  mailbox: string,
  uid: string,
  addresses: string[],
): Promise<void> {
  const folder = await openFolder(mailbox);
  await getZENROClient().request("messageRedirect", {
    folder,
    UID: uid,
    requestBody: formRequestBody({
      xmlList: addresses.map((address) => ({ node: "To", body: { text: address } })),
    }),
  });
}

function addedUids(data: ZENROElement[], limit: number): string[] {
  const out: string[] = [];
  for (const el of data) {
    if (el._tagName !== "messageAdded") continue;
    const uid = el.UID ?? el.uid;
    if (typeof uid === "string" && uid !== "") out.push(uid);
  }
  return out.slice(0, limit);
}

/**
 * Sends the UIDs in ascending pages of 101 while holding every other request
 * of the page back, so a long move is not interleaved with reads of the
 * folders it changes.
 */
async function bulk(
  mailbox: string,
  op: "messageMove" | "messageCopy" | "messageRemove",
  params: RequestParams,
  uids: string[],
  onPage?: PageCallback,
): Promise<void> {
  const folder = await openFolder(mailbox);
  const sorted = uids.length > 1 ? [...uids].sort((a, b) => Number(a) - Number(b)) : uids;
  const report = op === "messageRemove" ? {} : { report: "uid" };
  beginBulk();
  try {
    for (let start = 0; start < sorted.length; start += PAGE_SIZE) {
      const page = sorted.slice(start, start + PAGE_SIZE);
      const { data } = await getZENROClient().request(op, {
        folder,
        ...params,
        ...report,
        requestBody: uidBody(page),
      });
      if (!onPage) continue;
      const added = addedUids(data, page.length);
      if (added.length === 0) continue;
      try {
        await onPage(page, added);
      } catch (err) {
        console.error("[mailApi] page callback failed:", err);
      }
    }
  } finally {
    endBulk();
  }
}

export function moveEmails(
  mailbox: string,
  targetMailbox: string,
  uids: string[],
  onPage?: PageCallback,
): Promise<void> {
  return bulk(mailbox, "messageMove", { targetMailbox }, uids, onPage);
}

export function copyEmails(
  mailbox: string,
  targetMailbox: string,
  uids: string[],
  onPage?: PageCallback,
): Promise<void> {
  return bulk(mailbox, "messageCopy", { targetMailbox }, uids, onPage);
}

export function deleteEmails(mailbox: string, uids: string[]): Promise<void> {
  const trash = pref("TrashBox", "Trash");
  if (mailbox === trash) return bulk(mailbox, "messageRemove", {}, uids);
  return bulk(mailbox, "messageMove", { targetMailbox: trash }, uids);
}

const count = (value: unknown) => Number(value) || 0;

export async function folderExpunge(mailbox: string): Promise<number> {
  const folder = await openFolder(mailbox);
  const { data } = await getZENROClient().request("folderExpunge", { folder });
  const el = data.find((e) => e._tagName === "folderExpunge");
  return count(el?.expunged ?? el?.count);
}

export async function folderSync(
  mailbox: string,
): Promise<{ exists: number; unseen: number; recent: number }> {
  const folder = await openFolder(mailbox);
  const { data } = await getZENROClient().request("folderSync", { folder });
  const el = data.filter((e) => e._tagName === "folderSync" || e._tagName === "folderReport").pop();
  return {
    exists: count(el?.exists ?? el?.Messages),
    unseen: count(el?.unseen ?? el?.Unseen),
    recent: count(el?.recent ?? el?.Recent),
  };
}

/** Message-ID -> UID in a mailbox, without opening it; a server without the command gives nothing. */
export async function mapMessageIdsToUids(
  mailbox: string,
  messageIds: string[],
): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  if (messageIds.length === 0 || mapCommandRejected) return found;
  try {
    const { data } = await getZENROClient().request("mapMessageIdsToUids", {
      folder: mailbox,
      requestBody: formRequestBody({
        xmlList: messageIds.map((id) => ({ node: "messageId", body: { text: id } })),
      }),
    });
    for (const list of data) {
      if (list._tagName !== "mappedMessages") continue;
      for (const el of list._children ?? []) {
        const uid = el.UID ?? el.uid;
        const id = (el._text ?? "").trim();
        if (el._tagName === "messageId" && typeof uid === "string" && id) found.set(id, uid);
      }
    }
  } catch (err) {
    if (/unknown ZENRO command/i.test(getErrorMessage(err, ""))) mapCommandRejected = true;
    console.warn("[mailApi] mapMessageIdsToUids failed:", err);
  }
  return found;
}
