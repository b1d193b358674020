// The answers the reader's banners send: subscribing to a shared folder and
// answering an invitation.
import { acceptTask } from "../../app/standins/tasksInvitations";
import { acceptCalendarInvitation } from "../../calendar/api";
import { useCalendarStore } from "../../calendar/store";
import { getZENROClient } from "../../core/client";
import { getStringPref } from "../../core/prefs";
import { escapeXml } from "../../core/xml";
import { useContactsStore } from "../../contacts/store";
import { subscribe } from "../../settings/sharing/subscriptions";
import type { SyncRequest } from "../api/fullEmail";
import type { ICalendarRequest } from "../api/mailApi";
import { textOr } from "./messageBody";

export type InvitationAnswer = "ACCEPTED" | "TENTATIVE" | "DECLINED";

/** Subscribes to what a share request offers and reloads the list it joins. */
export async function subscribeToShare(
  request: SyncRequest,
  reloadMailboxes: () => Promise<void>,
): Promise<void> {
  if (request.request === "filesSubscribe") {
    await getZENROClient().request("fileSubUpdate", {
      body: `<fileSubscription fileName="${escapeXml(request.params)}" mode="add"/>`,
    });
    return;
  }
  await subscribe(request.params);
  if (request.request === "calendarSubscribe") await useCalendarStore().loadCalendars();
  else if (request.request === "contactsSubscribe") await useContactsStore().loadFolders();
  else await reloadMailboxes();
}

/** Sends the answer to an invitation into the calendar or the task list. */
export async function answerInvitation(
  invitation: ICalendarRequest,
  answer: InvitationAnswer,
  folder: string,
  uid: string,
): Promise<void> {
  if (invitation.type === "vtodo") {
    await acceptTask(getStringPref("TasksBox") || "Tasks", answer, {
      iCalendarXml: invitation.iCalendarXml,
      inboxFolder: folder,
      inboxMessageUID: uid,
      sendReply: true,
    });
    return;
  }
  await acceptCalendarInvitation(getStringPref("CalendarBox") || "Calendar", answer, {
    iCalendarXml: invitation.iCalendarXml,
    attachmentParts: invitation.attachmentParts,
    inboxFolder: folder,
    inboxMessageUID: uid,
  });
}

/** The banner's text once the invitation is answered. */
export function answeredText(answer: InvitationAnswer): string {
  if (answer === "ACCEPTED") return "Task accepted";
  if (answer === "TENTATIVE") return textOr("tasks.tentativelyAccepted", "Tentatively accepted");
  return "Task declined";
}
