// The JSON forms of the native IMAP commands' records, as the page receives them.

export interface ImapAddress {
  name: string;
  email: string;
}

/** One message of a mailbox listing or search. `uid` is decimal text. */
export interface MessageSummary {
  uid: string;
  mailbox: string;
  subject: string;
  from: ImapAddress[];
  to: ImapAddress[];
  cc: ImapAddress[];
  date: string;
  flags: string[];
  size: number;
  has_attachments: boolean;
  preview: string;
}

export interface ImapMailbox {
  path: string;
  name: string;
  mailbox_type: string;
  total: number;
  unseen: number;
  children: ImapMailbox[];
  attributes: string[];
}

/** An attached message inside a read message. */
export interface ImapInnerEmail {
  subject: string;
  from: string;
  to: string;
  cc: string;
  date: string;
  html_body: string;
  text_body: string;
  attachments: ImapAttachmentInfo[];
}

export interface ImapAttachmentInfo {
  id: string;
  filename: string;
  content_type: string;
  size: number;
  content_id?: string | null;
  inline?: boolean;
  inner_email?: ImapInnerEmail;
}

export interface ImapMessageDetail {
  uid: string;
  mailbox: string;
  subject: string;
  from: ImapAddress[];
  to: ImapAddress[];
  cc: ImapAddress[];
  bcc: ImapAddress[];
  date: string;
  flags: string[];
  text_body: string;
  html_body: string;
  attachments: ImapAttachmentInfo[];
  headers: [string, string][];
}

/** One fetched part: its bytes as standard base64 and their count. */
export interface ImapAttachmentData {
  data_base64: string;
  size: number;
}

export interface ImapBatchAttachment extends ImapAttachmentData {
  part_id: string;
}

/**
 * An account as the native side lists it: every non-secret field of its
 * configuration (absent values as null) and, instead of the secrets, whether
 * each one is set.
 */
export interface ImapAccount {
  id: string;
  name: string;
  account_type: string;
  email: string;
  imap_host: string | null;
  imap_port: number | null;
  imap_tls: boolean | null;
  smtp_host: string | null;
  smtp_port: number | null;
  smtp_tls: boolean | null;
  caldav_url: string | null;
  carddav_url: string | null;
  zenro_url: string | null;
  username: string;
  oauth2_token_expires_at: number | null;
  oauth2_client_id: string | null;
  oauth2_token_url: string | null;
  smime_p12_path: string | null;
  has_password: boolean;
  has_oauth2_token: boolean;
  has_oauth2_refresh_token: boolean;
  has_oauth2_client_secret: boolean;
  has_smime_p12_password: boolean;
}

/** The fields an account is added or changed with; the native side reads them key by key. */
export type ImapAccountConfig = Record<string, unknown>;

export interface ImapAttachmentUpload {
  filename: string;
  content_type: string;
  data_base64: string;
}

/** A message to send or to keep as a draft. */
export interface ImapSendRequest {
  from: ImapAddress;
  to: ImapAddress[];
  cc: ImapAddress[];
  bcc?: ImapAddress[];
  subject: string;
  text_body: string;
  html_body: string;
  attachments?: ImapAttachmentUpload[];
  in_reply_to?: string | null;
  references?: string | null;
  save_to_sent?: boolean;
  sign_message?: boolean;
  encrypt_message?: boolean;
}

/** Where a saved draft landed. */
export interface ImapSavedDraft {
  mailbox: string;
  uid: string;
}
