// What the reader shows of a message: its attachment and source addresses,
// the body in the order of preference with inline images resolved, and an
// invitation as a small table.
import { t } from "../../app/i18n";
import { getZENROClient } from "../../core/client";
import { escapeXmlText } from "../../core/xml";
import { accountIdForFolder, isImapFolder, mailboxForFolder } from "../../offline/folderKeys";
import type { ICalendarRequest, MailAttachment } from "../api/mailApi";
import { plainTextToHtml } from "./plainTextToHtml";
import { sanitizeEmail } from "./sanitizeEmail";

function serverSession(): { base: string; session: string } | null {
  try {
    const client = getZENROClient();
    const session = client.getSessionId();
    return session ? { base: client.getBaseUrl(), session } : null;
  } catch {
    return null;
  }
}

/** Where an attachment's bytes are fetched: the server's MIME path or the program's scheme. */
export function attachmentUrl(
  folder: string,
  uid: string,
  att: Pick<MailAttachment, "partId" | "filename">,
): string {
  const name = encodeURIComponent(att.filename);
  if (isImapFolder(folder)) {
    const mailbox = mailboxForFolder(folder).split("/").map(encodeURIComponent).join("/");
    return `attachment://localhost/imap/${accountIdForFolder(folder)}/${mailbox}/${uid}/${att.partId}/${name}`;
  }
  const server = serverSession();
  if (!server) return "";
  return `${server.base}/Session/${server.session}/MIME/${encodeURIComponent(folder)}-MM-1/${uid}-${att.partId}-B/${name}`;
}

/** The message's raw source on the server. */
export function sourceUrl(folder: string, uid: string): string {
  const server = serverSession();
  if (!server) return "";
  return `${server.base}/Session/${server.session}/MIME/${encodeURIComponent(folder)}/${uid}-P.txt`;
}

// One pass over the body: a "cid:" reference ends at a quote, blank, bracket
// or entity, and its id is looked up without regard to case.
const CID_REFERENCE = /cid:(?:(?:&lt;|<)([^"'\s<>&]+)(?:&gt;|>)|([^"'\s<>&()]+))/gi;

/**
 * Inline images: "cid:<id>" (and, in the reading pane, "cid:<<id>>") become
 * the address of the attachment with that content id.
 */
export function replaceCidReferences(
  html: string,
  attachments: readonly MailAttachment[],
  urlOf: (att: MailAttachment) => string,
  angleForm = true,
): string {
  const byId = new Map<string, MailAttachment>();
  for (const att of attachments) {
    const id = att.contentID?.replace(/^<|>$/g, "");
    if (id) byId.set(id.toLowerCase(), att);
  }
  if (byId.size === 0) return html;
  return html.replace(CID_REFERENCE, (whole, angled?: string, plain?: string) => {
    if (angled !== undefined && !angleForm) return whole;
    const att = byId.get((angled ?? plain ?? "").toLowerCase());
    return att ? urlOf(att) : whole;
  });
}

const ICAL_DATE = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/;

/** "YYYYMMDDTHHMMSS[Z]" as a short readable date; other texts unchanged. */
export function formatInvitationDate(text: string): string {
  const m = ICAL_DATE.exec(text);
  if (!m) return text;
  const [, y, mo, d, h, mi, s, zulu] = m;
  const parts = [+y, +mo - 1, +d, +h, +mi, +s] as const;
  const date = zulu ? new Date(Date.UTC(...parts)) : new Date(...parts);
  return date.toLocaleString(undefined, {
    year: "numeric",
    month: "short",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

export function priorityWord(priority: number): string {
  if (priority >= 1 && priority <= 3) return t("viewer.priorityHigh");
  if (priority >= 7) return t("viewer.priorityLow");
  return t("viewer.priorityNormal");
}

/** A translation, or the English text while the tables lack the key. */
export function textOr(key: string, english: string): string {
  const text = t(key);
  return text === key ? english : text;
}

function invitationHeading(req: ICalendarRequest): string {
  const published = req.method === "PUBLISH";
  if (req.type === "vtodo")
    return published ? t("tasks.taskUpdate") : textOr("tasks.taskAssignment", "Task Assignment");
  return published ? textOr("tasks.eventUpdate", "Event Update") : "Event Invitation";
}

/** An invitation as a table; every value is escaped. */
export function invitationHtml(req: ICalendarRequest & { description?: string }): string {
  const rows: Array<[string, string]> = [];
  const add = (label: string, value: string | undefined) => {
    if (value) rows.push([label, escapeXmlText(value)]);
  };
  add(t("viewer.icalSummary"), req.summary);
  if (req.organizer) {
    const o = req.organizer;
    add(t("viewer.icalOrganizer"), o.name ? `${o.name} <${o.email}>` : o.email);
  }
  if (req.dtStart) add(t("viewer.icalStarts"), formatInvitationDate(req.dtStart));
  if (req.dtEnd) add(t("viewer.icalEnds"), formatInvitationDate(req.dtEnd));
  if (req.due) add(t("viewer.icalDue"), formatInvitationDate(req.due));
  add(t("viewer.icalLocation"), req.location);
  if (req.percentComplete !== undefined) add(t("viewer.icalComplete"), `${req.percentComplete}%`);
  add(t("viewer.icalPriority"), priorityWord(req.priority));
  add(t("viewer.icalStatus"), req.status);
  if (req.attendees?.length) {
    const lines = req.attendees.map((a) =>
      escapeXmlText(`${a.name ?? ""} <${a.email}> — ${a.partstat ?? ""}`.trim()),
    );
    rows.push([t("viewer.icalAttendees"), lines.join("<br>")]);
  }
  if (req.description) {
    rows.push([t("viewer.icalDescription"), escapeXmlText(req.description).replace(/\n/g, "<br>")]);
  }
  const body = rows
    .map(
      ([label, value]) =>
        `<tr><td style="padding:4px 12px 4px 0;color:#6b7280;vertical-align:top;white-space:nowrap">${escapeXmlText(label)}</td><td style="padding:4px 0">${value}</td></tr>`,
    )
    .join("");
  return (
    `<div style="font-family:sans-serif;font-size:14px"><h3 style="color:#b45309;margin:0 0 8px">` +
    `${escapeXmlText(invitationHeading(req))}</h3><table style="border-collapse:collapse">${body}</table></div>`
  );
}

export interface BodySource {
  html?: string;
  text?: string;
  attachments?: MailAttachment[];
  iCalendarRequest?: ICalendarRequest;
}

export interface ShownBody {
  html: string;
  /** The shown HTML held a remote image that was blocked. */
  blocked: boolean;
}

/** The body the frame shows, in the order of preference. */
export function shownBody(
  message: BodySource,
  options: {
    htmlView: boolean;
    blockImages: boolean;
    urlOf: (a: MailAttachment) => string;
    angleForm?: boolean;
  },
): ShownBody {
  if (options.htmlView && message.html) {
    const resolved = replaceCidReferences(
      message.html,
      message.attachments ?? [],
      options.urlOf,
      options.angleForm ?? true,
    );
    const html = sanitizeEmail(resolved, { blockRemoteImages: options.blockImages });
    return { html, blocked: options.blockImages && html.includes("data-blocked-src=") };
  }
  if (message.text) return { html: plainTextToHtml(message.text), blocked: false };
  if (message.iCalendarRequest)
    return { html: invitationHtml(message.iCalendarRequest), blocked: false };
  return { html: "", blocked: false };
}
