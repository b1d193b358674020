// The mail operations on the server that the rest of the mail layer uses.

export { batchOpenAndSyncFolders, type FolderSyncResult } from "./batchSync";
export { getMailboxes, type FolderTreeNode } from "./folderTree";
export {
  parseFullEmail,
  type EmailBodyContent,
  type InnerEmail,
  type MailAttachment,
  type SmimeInfo,
  type SyncRequest,
} from "./fullEmail";
export { getEmail, NOT_CACHED_TEXT } from "./getEmail";
export { extractICalendarRequest, type ICalendarRequest } from "./iCalendarRequest";
export {
  clearFolderCache,
  closeAllFolders,
  closeFolder,
  closeStaleSessionHandles,
  getFolderInfo,
  getFolderInfoSnapshot,
  getOpenFolders,
  openFolder,
  openFolderWithMeta,
  type OpenFolderInfo,
} from "./folders";
export {
  copyEmails,
  deleteEmails,
  folderExpunge,
  folderSync,
  getEmails,
  mapMessageIdsToUids,
  markAsJunk,
  markAsRead,
  markAsUnread,
  messageRedirect,
  moveEmails,
  toggleFlag,
  type PageCallback,
} from "./messageOps";
export { saveDraft, sendEmail, type MinimalMessage } from "./minimalMime";
export { parseEmailSummary, resolveFlags, type Email } from "./summary";
export { serializeXmlNode } from "./xmlNode";
