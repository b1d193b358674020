export { imapApi } from "./imapApi";
export { scheduleBlobRevoke } from "./blobRevoke";
export type * from "./types";
