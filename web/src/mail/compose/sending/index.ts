// Building and sending composed messages, for the server account and for
// external IMAP accounts.
export { buildDraftData, assembleHtml, type ComposerState } from "./draftData";
export { convertToEmailHtml, htmlToPlainText } from "./emailHtml";
export { buildEmailXML } from "./emailXml";
export { saveImapDraft, sendImapMessage, type ImapIdentity } from "./imapSend";
export { convertHttpImagesToBase64, processInlineImages } from "./inlineImages";
export type { InlineImage, OutgoingAttachment, OutgoingMail } from "./outgoing";
export { saveDraft, sendEmail } from "./send";
