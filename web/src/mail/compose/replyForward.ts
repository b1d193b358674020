// What a reply, a reply to all and a forward start with: recipients, subject,
// the quoted original and the flag the source message gets once sent.
import { getBcp47Locale, t } from "../../app/i18n";
import { splitAddresses } from "../../core/engine";
import { getAccountName } from "../../core/prefs";
import { escapeXmlText } from "../../core/xml";
import { ensureAddressQuoted } from "../../contacts/addressQuoting";
import { resolveCidUrls } from "../../contacts/cidUrls";
import type { MailAttachment } from "../api/fullEmail";
import { plainTextToHtml } from "../reading/plainTextToHtml";
import type { ComposerInit, ForwardAttachment, MarkSource } from "./registry";

/** A message as the reader holds it. */
export interface SourceMessage {
  uid?: string;
  folder?: string;
  from?: string;
  to?: string;
  cc?: string;
  toList?: string[];
  ccList?: string[];
  subject?: string;
  date?: Date | string;
  htmlBody?: string;
  textBody?: string;
  messageId?: string;
  references?: string;
  attachments?: MailAttachment[];
}

/** An address list text as single addresses. */
export function addressList(text: string | undefined): string[] {
  return text?.trim() ? (splitAddresses(text) as string[]) : [];
}

/** The bare address of an entry: inside angle brackets, else the trimmed text; lower-cased. */
function bareAddress(entry: string): string {
  const match = /<([^<>]*)>\s*$/.exec(entry);
  return (match ? match[1] : entry).trim().toLowerCase();
}

/** Whether a recipient entry is the user's own account; an empty account name matches nothing. */
export function isOwnAddress(entry: string, accountName: string): boolean {
  const own = accountName.trim().toLowerCase();
  return own !== "" && bareAddress(entry) === own;
}

function withPrefix(prefixKey: string, subject: string): string {
  const prefix = t(prefixKey);
  return subject.startsWith(prefix) ? subject : `${prefix} ${subject}`;
}

function messageDate(email: SourceMessage, now: Date): Date {
  const date = email.date ? new Date(email.date) : null;
  return date && !Number.isNaN(date.getTime()) ? date : now;
}

function resolvedHtml(email: SourceMessage): string {
  return resolveCidUrls(email.htmlBody ?? "", { ...email, uid: email.uid ?? "" });
}

function markSource(email: SourceMessage, flag: MarkSource["flag"]): MarkSource | undefined {
  return email.uid && email.folder ? { uid: email.uid, mailbox: email.folder, flag } : undefined;
}

const listOr = (list: string[] | undefined, text: string | undefined) =>
  list?.length ? list : addressList(text);

export function prepareReply(email: SourceMessage, toAll: boolean, now: Date): ComposerInit {
  const subject = email.subject ?? "";
  const from = email.from ?? "";
  const account = getAccountName();
  const cc = toAll
    ? [...listOr(email.toList, email.to), ...listOr(email.ccList, email.cc)].filter(
        (entry) => entry.trim() && !isOwnAddress(entry, account),
      )
    : [];
  return {
    title: toAll ? "viewer.replyAll" : "viewer.reply",
    draft: {
      to: from ? [ensureAddressQuoted(from)] : [],
      cc,
      bcc: [],
      subject: withPrefix("compose.replyPrefix", subject),
      body: "",
      replyTo: {
        from,
        subject,
        date: messageDate(email, now),
        body: email.htmlBody ? resolvedHtml(email) : (email.textBody ?? ""),
        messageId: email.messageId,
        references: email.references,
      },
      markSource: markSource(email, "Answered"),
    },
  };
}

const QUOTE_STYLE =
  "border-left: 2px solid #ccc; padding-left: 10px; margin-left: 5px; color: #666;";

function forwardBlock(email: SourceMessage, now: Date): string {
  const to = email.to || (email.toList ?? []).join(", ");
  const cc = email.cc || (email.ccList ?? []).join(", ");
  const lines = [
    `${t("viewer.fromLabel")} ${email.from ?? ""}`,
    `Date: ${messageDate(email, now).toLocaleString(getBcp47Locale())}`,
    `Subject: ${email.subject ?? ""}`,
    `${t("viewer.toLabel")} ${to}`,
    ...(cc ? [`${t("viewer.ccLabel")} ${cc}`] : []),
  ].map(escapeXmlText);
  const original = email.htmlBody ? resolvedHtml(email) : plainTextToHtml(email.textBody ?? "");
  return (
    `<div style="${QUOTE_STYLE}">` +
    `<p>---------- ${escapeXmlText(t("compose.forwardedMessage"))} ----------</p>` +
    `<p>${lines.join("<br>")}</p>` +
    original +
    "</div>"
  );
}

export function prepareForward(email: SourceMessage, now: Date): ComposerInit {
  const folder = email.folder ?? "";
  const forwardAttachments: ForwardAttachment[] = (email.attachments ?? [])
    .filter((a) => a.disposition !== "inline")
    .map((a) => ({
      partId: a.partId,
      name: a.filename,
      size: a.size,
      type: a.type,
      contentId: a.contentID,
      mailbox: folder,
      uid: email.uid ?? "",
    }));
  return {
    title: "viewer.forward",
    draft: {
      to: [],
      cc: [],
      bcc: [],
      subject: withPrefix("compose.forwardPrefix", email.subject ?? ""),
      body: forwardBlock(email, now),
      forwardAttachments,
      markSource: markSource(email, "Redirected"),
    },
  };
}
