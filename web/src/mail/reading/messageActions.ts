// What the reader's message actions derive from the message: which folders
// hold scheduled mail and drafts, the composer's draft, and the event a
// message prefills.
import { getStringPref } from "../../core/prefs";
import type { ComposeOptions } from "../compose/store";
import type { MailEntry } from "../store/types";
import { bareAddress } from "./addressLabel";

/** A folder of messages waiting to be sent at their time. */
export function isScheduledFolder(folder: string): boolean {
  const name = (getStringPref("OutgoingBox") || "Outgoing").toLowerCase();
  const f = folder.toLowerCase();
  return f === name || f.endsWith(`/${name}`) || f === "outgoing" || f.endsWith("/outgoing");
}

export function isDraftMessage(entry: Pick<MailEntry, "folder" | "flags">): boolean {
  const f = (entry.folder ?? "").toLowerCase();
  return f === "drafts" || f.endsWith("/drafts") || (entry.flags ?? []).includes("Draft");
}

/** The composer's draft for editing a stored draft, with its attachments by part id. */
export function draftComposeOptions(entry: MailEntry, folder: string): ComposeOptions {
  return {
    to: entry.to || entry.toList?.join(", "),
    cc: entry.cc || entry.ccList?.join(", "),
    bcc: entry.bcc || entry.bccList?.join(", "),
    subject: entry.subject,
    body: entry.html || entry.text || "",
    draftUID: String(parseInt(entry.uid, 10)),
    draftMailbox: folder || getStringPref("DraftsBox") || "Drafts",
    draftAttachments: (entry.attachments ?? [])
      .filter((a) => a.partId)
      .map((a) => ({
        partId: a.partId,
        name: a.filename,
        size: a.size,
        type: a.type,
        contentId: a.contentID,
        mailbox: folder,
        uid: entry.uid,
      })),
  };
}

export interface EventAttendee {
  email: string;
  name: string;
  role: "CHAIR" | "REQ-PARTICIPANT";
  partstat: "NEEDS-ACTION";
  rsvp: true;
}

/** "Name <a@b>" or "a@b" as its name and bare address. */
export function splitAddress(text: string): { name: string; email: string } {
  const m = /^\s*"?([^"<]*?)"?\s*<([^>]+)>\s*$/.exec(text);
  if (m) return { name: m[1].trim(), email: m[2].trim() };
  return { name: "", email: bareAddress(text.trim()) };
}

function addressesOf(list: string[] | undefined, text: string | undefined): string[] {
  if (list?.length) return list;
  return (text ?? "").split(/,(?=(?:[^"]*"[^"]*")*[^"]*$)/).filter((a) => a.trim());
}

/** The HTML body as text: no style elements or tags, at most one blank line. */
export function htmlAsText(html: string): string {
  return html
    .replace(/<style[^]*?<\/style>/gi, "")
    .replace(/<[^>]*>/g, "")
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/** The event a message prefills: its people once each, its subject and text. */
export function eventFromMessage(entry: MailEntry): {
  title: string;
  description: string;
  attendees: EventAttendee[];
} {
  const seen = new Set<string>();
  const attendees: EventAttendee[] = [];
  const add = (text: string, role: EventAttendee["role"]) => {
    const { name, email } = splitAddress(text);
    const key = email.toLowerCase();
    if (!email || seen.has(key)) return;
    seen.add(key);
    attendees.push({ email, name, role, partstat: "NEEDS-ACTION", rsvp: true });
  };
  if (entry.from) add(entry.from, "CHAIR");
  for (const a of addressesOf(entry.toList, entry.to)) add(a, "REQ-PARTICIPANT");
  for (const a of addressesOf(entry.ccList, entry.cc)) add(a, "REQ-PARTICIPANT");
  const description = entry.text ? entry.text : htmlAsText(entry.html ?? "");
  return { title: entry.subject ?? "", description, attendees };
}
