// Sending and saving a composed message from an external IMAP account: the
// request to the IMAP bridge, and the flag the answered or forwarded message gets.
import { collectImapAttachments } from "../attachments/sendLists";
import {
  accountIdForFolder,
  imapFolderKey,
  isImapFolder,
  mailboxForFolder,
} from "../../../offline/folderKeys";
import { imapApi } from "../../imap/imapApi";
import type { ImapSendRequest } from "../../imap/types";
import { assembleHtml, type ComposerState } from "./draftData";
import { convertToEmailHtml, htmlToPlainText } from "./emailHtml";
import { convertHttpImagesToBase64 } from "./inlineImages";
import { imapRecipients } from "./recipients";
import { recordOwnSend } from "../../../notifications/policy";

/** The account a message goes out from: its id, name and address. */
export interface ImapIdentity {
  id: string;
  name: string;
  email: string;
}

async function request(
  identity: ImapIdentity,
  state: ComposerState,
  html: string,
): Promise<ImapSendRequest> {
  const attachments = await collectImapAttachments(state.attachments);
  return {
    from: { name: identity.name, email: identity.email },
    to: imapRecipients(state.to),
    cc: imapRecipients(state.cc),
    bcc: imapRecipients(state.bcc),
    subject: state.subject,
    text_body: htmlToPlainText(html),
    html_body: html,
    ...(attachments.length ? { attachments } : {}),
  };
}

async function listedFlags(account: string, mailbox: string, uid: string): Promise<string[]> {
  const listed = await imapApi.getMessages(account, mailbox);
  const flags = listed.find((m) => m.uid === uid)?.flags;
  if (!flags) throw new Error(`message ${uid} not found in ${mailbox}`);
  return flags;
}

/** Adds "$Forwarded" or "Answered" to the source message's flags unless it has it. */
async function markImapSource(state: ComposerState): Promise<void> {
  const source = state.markSource;
  if (!source || !isImapFolder(source.mailbox)) return;
  const account = accountIdForFolder(source.mailbox);
  const mailbox = mailboxForFolder(source.mailbox);
  const flag = source.flag === "Redirected" ? "$Forwarded" : "Answered";
  try {
    const flags = source.flags ?? (await listedFlags(account, mailbox, source.uid));
    if (flags.includes(flag)) return;
    // Recent belongs to the server and cannot be stored.
    const known = flags.filter((f) => f !== "Recent");
    await imapApi.setFlags(account, mailbox, source.uid, [...known, flag]);
  } catch (err) {
    console.warn("[IMAP] flagging the source message failed:", err);
  }
}

export async function sendImapMessage(identity: ImapIdentity, state: ComposerState): Promise<void> {
  const html = convertToEmailHtml(await convertHttpImagesToBase64(assembleHtml(state)));
  await imapApi.sendMessage(identity.id, {
    ...(await request(identity, state, html)),
    sign_message: Boolean(state.signMessage),
    encrypt_message: Boolean(state.encryptMessage),
  });
  recordOwnSend(identity.email);
  await markImapSource(state);
}

/** Saves the draft; answers its UID and folder key ("__imap__/" + account + "/" + mailbox). */
export async function saveImapDraft(
  identity: ImapIdentity,
  state: ComposerState,
): Promise<{ draftUID: string; draftMailbox: string }> {
  // Nothing is converted, but session images are embedded all the same.
  const html = await convertHttpImagesToBase64(assembleHtml(state));
  const previous =
    state.draftUID && state.draftMailbox && isImapFolder(state.draftMailbox)
      ? state.draftUID
      : undefined;
  const saved = await imapApi.saveDraft(
    identity.id,
    await request(identity, state, html),
    previous,
  );
  if (!saved?.uid) throw new Error("IMAP saveDraft returned no UID");
  return { draftUID: saved.uid, draftMailbox: imapFolderKey(identity.id, saved.mailbox) };
}
