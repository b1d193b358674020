export { imapApi } from "./imapApi";
export { scheduleBlobRevoke } from "./blobRevoke";
export { useImapStore } from "./store";
export { toEmail, type ImapEmail } from "./toEmail";
export type * from "./types";
