// What the composer hands on for the server account: the message, its
// attachment references and the options that shape the EMail element.

/**
 * One attachment reference: an upload of this session (`uploadId`), a
 * message or part on the server (`mailbox` and `UID`, the mailbox turned
 * into a folder handle before sending), or a file of the user's file
 * storage (`accountStoragePath`).
 */
export interface OutgoingAttachment {
  name?: string;
  size?: number;
  uploadId?: string;
  mailbox?: string;
  UID?: number;
  partId?: string;
  accountStoragePath?: string;
  type?: string;
  subType?: string;
  contentID?: string;
  disposition?: string;
}

export interface InlineImage {
  contentId: string;
  data: string;
  mimeType: string;
  uploadId?: string;
}

export interface MarkSourceRef {
  uid: string;
  mailbox: string;
  flag: "Answered" | "Redirected";
  /** The message's flags as the list shows them (IMAP messages); read from the listing when absent. */
  flags?: string[];
}

export interface OutgoingMail {
  to: string | string[];
  cc: string | string[];
  bcc: string | string[];
  subject: string;
  body: string;
  textBody: string;
  plainTextOnly?: boolean;
  inlineImages: InlineImage[];
  attachments: OutgoingAttachment[];
  priority?: "normal" | "high";
  requestReadReceipt?: boolean;
  requestDeliveryReceipt?: boolean;
  signMessage?: boolean;
  encryptMessage?: boolean;
  scheduledSendAt?: number;
  draftUID?: string;
  draftMailbox?: string;
  inReplyTo?: string;
  references?: string;
  markSource?: MarkSourceRef;
  fromEmail?: string;
  fromRealName?: string;
  sendAsSentBox?: string;
}
