// Composer attachments: the clipboard with its staging store, the uploads,
// the send lists and opening. The chip and the pickers are imported by path.
export {
  addAttachments,
  clipboardCount,
  clipboardItems,
  copyAttachments,
  copyComposerAttachment,
  hasClipboardData,
  pasteAttachments,
  type ClipboardItem,
} from "./clipboard";
export { deleteStagedBlob, readStagedBlob, stageBytes } from "./stagingStore";
export {
  collectImapAttachments,
  uploadLocalAttachments,
  type ImapSendAttachment,
  type ServerAttachmentRef,
} from "./sendLists";
export { openComposerAttachment, type EmlView } from "./openAttachment";
export { uploadAttachment, uploadInlineImage } from "../uploads";
export { messageEntries, storageEntries, type PickedEmail } from "./pickedEntries";
