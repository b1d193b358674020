// The calendar's item requests: finding and reading events, publishing,
// updating, answering and cancelling them, invitations and replies from the
// inbox, and other users' free/busy times.

import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { escapeXml, type ZENROElement } from "../../core/xml";
import { attr, children } from "../../mail/api/mimeTree";
import { formatZENRODate } from "./dates";
import { buildICalXml } from "./ical";
import { randomBase36 } from "./randomId";
import {
  collectAttachments,
  findElement,
  parseCalendarEvent,
  parseFullEvent,
  serializeZENRONode,
} from "./parse";
import type { CalendarAttachment, CalendarEvent, FreeBusySlot } from "./records";
import { getCalendarSession, withCalendarSession } from "./sessions";

const READ_SIZE_LIMIT = "10000000";
const NEWER_ITEM = /newer iCalendar item already exists/i;

const yesNo = (value: boolean | undefined) =>
  value === undefined ? undefined : value ? "yes" : "no";

export interface FindEventsOptions {
  timeFrom?: string;
  timeTill?: string;
  filter?: string;
  limit?: number;
}

export function findEvents(
  mailbox: string,
  { timeFrom, timeTill, filter, limit }: FindEventsOptions = {},
): Promise<CalendarEvent[]> {
  return withCalendarSession(mailbox, async (calendar) => {
    const { data } = await getZENROClient().request("findEvents", {
      calendar,
      timeFrom,
      timeTill,
      text: filter,
      limit: limit === undefined ? undefined : String(limit),
    });
    const events = data.flatMap((el) => (el._tagName === "events" ? children(el) : [el]));
    return events
      .filter((el) => el._tagName === "event")
      .map((el) => parseCalendarEvent(el, calendar));
  });
}

export function calendarRead(mailbox: string, itemUID: string): Promise<CalendarEvent | null> {
  return withCalendarSession(mailbox, async (calendar) => {
    const { data } = await getZENROClient().request("calendarRead", {
      calendar,
      UID: itemUID,
      totalSizeLimit: READ_SIZE_LIMIT,
    });
    for (const root of data) {
      const vevent = findElement(root, "vevent");
      if (!vevent) continue;
      const iCalendar = findElement(root, "iCalendar");
      return {
        ...parseFullEvent(vevent, calendar),
        attachments: collectAttachments(root),
        iCalendarXml: iCalendar ? serializeZENRONode(iCalendar) : undefined,
      };
    }
    return null;
  });
}

/** Fetches an attachment of the stored item and uploads it again; answers the upload id. */
async function reupload(handle: string, ref: { uid: string; partId: string; name?: string }) {
  const client = getZENROClient();
  const base = `${client.getBaseUrl()}/Session/${client.getSessionId()}`;
  const name = ref.name || "attachment";
  // The item's numbers come from the server's answer: encoded, they stay one path segment.
  const part = [ref.uid, ref.partId].map(encodeURIComponent).join("-");
  const source = `${base}/MIME/${encodeURIComponent(handle)}/${part}-B/${encodeURIComponent(name)}`;
  const download = await fetch(source);
  if (!download.ok) throw new Error(`download HTTP ${download.status}`);
  const form = new FormData();
  form.append("fileData", await download.blob(), name);
  const uploadId = `cal-reup-${Date.now()}-${randomBase36(6)}`;
  const upload = await fetch(`${base}/UPLOAD/${uploadId}`, { method: "POST", body: form });
  if (!upload.ok) throw new Error(`upload HTTP ${upload.status}`);
  return uploadId;
}

/** The MIME references after the item: uploads first, then stored files, else noMIME. */
async function mimeReferences(handle: string, event: CalendarEvent): Promise<string> {
  const uploads = [...(event.attachmentUploadIds ?? [])];
  for (const ref of event.existingAttachmentRefs ?? []) {
    try {
      uploads.push(await reupload(handle, ref));
    } catch (err) {
      console.warn("[Calendar] carrying over attachment", ref.name, "failed:", err);
    }
  }
  const parts = uploads.map((id) => `<MIME UploadID="${escapeXml(id)}"/>`);
  for (const file of event.attachmentStoragePaths ?? []) {
    const fileName = file.path.startsWith("/") ? file.path.slice(1) : file.path;
    const named = file.name ? ` disposition-filename="${escapeXml(file.name)}"` : "";
    parts.push(
      `<MIME fileName="${escapeXml(fileName)}" type="${escapeXml(file.type || "application")}" ` +
        `subType="${escapeXml(file.subType || "octet-stream")}"${named}/>`,
    );
  }
  return parts.length ? parts.join("") : "<noMIME/>";
}

export interface PublishOptions {
  sendInvitations?: boolean;
  copyExceptions?: boolean;
}

/** Stores the event; answers the stored item's UID. */
export async function calendarPublish(
  mailbox: string,
  event: CalendarEvent,
  { sendInvitations, copyExceptions }: PublishOptions = {},
): Promise<string> {
  const handle = await getCalendarSession(mailbox);
  const body = buildICalXml(event) + (await mimeReferences(handle, event));
  return withCalendarSession(mailbox, async (calendar) => {
    const { data } = await getZENROClient().request("calendarPublish", {
      calendar,
      body,
      sendRequests: yesNo(sendInvitations),
      copyExceptions: copyExceptions === false ? "no" : undefined,
    });
    const stored = data.find((el) => attr(el, "uid") ?? attr(el, "UID"));
    return (stored && (attr(stored, "uid") ?? attr(stored, "UID"))) || event.uid;
  });
}

export async function calendarUpdate(
  mailbox: string,
  event: CalendarEvent,
  { sendUpdates }: { sendUpdates?: boolean } = {},
): Promise<{ newSequence: number }> {
  await calendarPublish(mailbox, event, { sendInvitations: sendUpdates });
  return { newSequence: (event.sequence ?? 0) + 1 };
}

const answerOp = (partstat: string) =>
  partstat === "DECLINED" ? "calendarDecline" : "calendarAccept";

export async function calendarAccept(
  mailbox: string,
  event: CalendarEvent,
  { partstat = "ACCEPTED", sendReply }: { partstat?: string; sendReply?: boolean } = {},
): Promise<void> {
  const calendar = await getCalendarSession(mailbox);
  await getZENROClient().request(answerOp(partstat), {
    calendar,
    PARTSTAT: partstat,
    body: event.iCalendarXml ?? buildICalXml(event),
    sendReply: sendReply === false ? undefined : "yes",
  });
}

export function calendarCancel(
  mailbox: string,
  itemUID: string,
  {
    sendCancellation,
    recurrenceId,
    allDay,
  }: { sendCancellation?: boolean; recurrenceId?: string; allDay?: boolean } = {},
): Promise<void> {
  return withCalendarSession(mailbox, async (calendar) => {
    await getZENROClient().request("calendarCancel", {
      calendar,
      UID: itemUID,
      sendRequests: sendCancellation ? "yes" : "no",
      recurrenceId: recurrenceId && allDay ? recurrenceId.slice(0, 8) : recurrenceId,
    });
  });
}

/** Removes the handled invitation or reply from the inbox; a failure is only logged. */
async function removeInboxMessage(folder: string, uid: string): Promise<void> {
  try {
    await getZENROClient().request("messageRemove", {
      folder,
      mode: "Immediately",
      body: `<UID>${escapeXml(String(uid))}</UID>`,
    });
  } catch (err) {
    console.warn("[Calendar] removing the handled message failed:", getErrorMessage(err));
  }
}

export interface Invitation {
  iCalendarXml: string;
  attachmentParts?: ReadonlyArray<Pick<CalendarAttachment, "partId">>;
  inboxFolder: string;
  inboxMessageUID: string;
}

/** Answers an invitation from the inbox into the calendar, then removes the mail. */
export async function acceptCalendarInvitation(
  mailbox: string,
  partstat: string,
  { iCalendarXml, attachmentParts = [], inboxFolder, inboxMessageUID }: Invitation,
): Promise<void> {
  const calendar = await getCalendarSession(mailbox);
  const copies = attachmentParts.map(
    (part) =>
      `<copyMIME folder="${escapeXml(inboxFolder)}" UID="${escapeXml(String(inboxMessageUID))}" ` +
      `partID="${escapeXml(part.partId)}"/>`,
  );
  try {
    await getZENROClient().request(answerOp(partstat), {
      calendar,
      PARTSTAT: partstat,
      sendReply: "yes",
      folder: inboxFolder,
      body: iCalendarXml + copies.join(""),
    });
  } catch (err) {
    // The calendar already holds a newer version: the invitation is done with.
    if (!NEWER_ITEM.test(getErrorMessage(err))) throw err;
    console.log("[Calendar] invitation already superseded:", getErrorMessage(err));
  }
  await removeInboxMessage(inboxFolder, inboxMessageUID);
}

/** Applies an attendee's reply from the inbox to the stored item, then removes the mail. */
export async function processCalendarReply(
  mailbox: string,
  replyXml: string,
  inboxFolder: string,
  inboxMessageUID: string,
): Promise<void> {
  const calendar = await getCalendarSession(mailbox);
  await getZENROClient().request("calendarUpdate", {
    calendar,
    sendReply: "yes",
    folder: inboxFolder,
    body: replyXml,
  });
  await removeInboxMessage(inboxFolder, inboxMessageUID);
}

const dateText = (value: Date | string) =>
  typeof value === "string" ? value : formatZENRODate(value);

function slotsOf(el: ZENROElement): ZENROElement[] {
  const own = el._tagName === "freebusy" || el._tagName === "slot" ? [el] : [];
  return [...own, ...children(el).flatMap(slotsOf)];
}

export async function freeBusyRead(
  peer: string,
  start: Date | string,
  end: Date | string,
): Promise<FreeBusySlot[]> {
  const { data } = await getZENROClient().request("freeBusyRead", {
    peer,
    timeFrom: dateText(start),
    timeTill: dateText(end),
  });
  return data
    .flatMap(slotsOf)
    .map((el) => ({
      start: attr(el, "start") ?? attr(el, "dtStart") ?? "",
      end: attr(el, "end") ?? attr(el, "dtEnd") ?? "",
      type: attr(el, "type") ?? attr(el, "fbtype") ?? "BUSY",
    }))
    .filter((slot) => slot.start);
}
