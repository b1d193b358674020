// The composer's state as an OutgoingMail: attachments resolved, the HTML
// assembled with signature and quoted block, images embedded or turned into
// inline parts, the plain text derived, threading and send-as applied.
import { uploadLocalAttachments } from "../attachments/sendLists";
import { signatureOnTop } from "../../../core/prefs";
import { getSendAsUseOwnSent, type SendAsIdentity } from "../../../settings/sharing/sendAs";
import { convertToEmailHtml, htmlToPlainText } from "./emailHtml";
import { convertHttpImagesToBase64, processInlineImages } from "./inlineImages";
import type { ComposerAttachment } from "../registry";
import type { MarkSourceRef, OutgoingMail } from "./outgoing";

/** What a composer window holds when it sends or saves. */
export interface ComposerState {
  to: string | string[];
  cc: string | string[];
  bcc: string | string[];
  subject: string;
  /** The editor's HTML. */
  html: string;
  signature?: string;
  /** The quoted original of a reply or forward. */
  quotedHtml?: string;
  plainTextOnly?: boolean;
  attachments: ComposerAttachment[];
  priority?: "normal" | "high";
  requestReadReceipt?: boolean;
  requestDeliveryReceipt?: boolean;
  signMessage?: boolean;
  encryptMessage?: boolean;
  scheduledSendAt?: number;
  draftUID?: string;
  draftMailbox?: string;
  /** The message answered, for the threading headers. */
  replyTo?: { messageId?: string; references?: string };
  markSource?: MarkSourceRef;
  /** The chosen identity when it is a send-as grantor. */
  sendAs?: SendAsIdentity;
}

/** The editor's HTML with the signature and the quoted block where the preferences put them. */
export function assembleHtml(state: ComposerState): string {
  const signature = state.signature ? `<br><div class="signature">${state.signature}</div>` : "";
  const onTop = signatureOnTop();
  let html = state.html + (onTop ? signature : "");
  if (state.quotedHtml) {
    html += `<br><div data-norva-quoted-body="true">${state.quotedHtml}</div>`;
  }
  return html + (onTop ? "" : signature);
}

/** A message id as headers carry it: readers may hand it over without its angle brackets. */
function bracketedId(id: string): string {
  const bare = id.trim().replace(/^<|>$/g, "");
  return `<${bare}>`;
}

function threadingHeaders(
  replyTo: ComposerState["replyTo"],
): Pick<OutgoingMail, "inReplyTo" | "references"> {
  if (!replyTo?.messageId?.trim()) return {};
  const id = bracketedId(replyTo.messageId);
  const known = (replyTo.references ?? "").split(/\s+/).filter(Boolean).map(bracketedId);
  return { inReplyTo: id, references: [...known, id].join(" ") };
}

function sendAsFields(identity: SendAsIdentity | undefined): Partial<OutgoingMail> {
  if (!identity) return {};
  const ownSent = getSendAsUseOwnSent().some(
    (address) => address.toLowerCase() === identity.email.toLowerCase(),
  );
  return {
    fromEmail: identity.email,
    fromRealName: identity.realName ?? "",
    sendAsSentBox: ownSent ? "" : (identity.sentBox ?? ""),
  };
}

export async function buildDraftData(state: ComposerState): Promise<OutgoingMail> {
  const attachments = await uploadLocalAttachments(state.attachments);
  const embedded = await convertHttpImagesToBase64(assembleHtml(state));
  const { html, images } = await processInlineImages(convertToEmailHtml(embedded));
  return {
    to: state.to,
    cc: state.cc,
    bcc: state.bcc,
    subject: state.subject,
    body: html,
    textBody: htmlToPlainText(html),
    plainTextOnly: state.plainTextOnly,
    inlineImages: images,
    attachments,
    priority: state.priority ?? "normal",
    requestReadReceipt: state.requestReadReceipt,
    requestDeliveryReceipt: state.requestDeliveryReceipt,
    signMessage: state.signMessage,
    encryptMessage: state.encryptMessage,
    scheduledSendAt: state.scheduledSendAt,
    draftUID: state.draftUID,
    draftMailbox: state.draftMailbox,
    markSource: state.markSource,
    ...threadingHeaders(state.replyTo),
    ...sendAsFields(state.sendAs),
  };
}
