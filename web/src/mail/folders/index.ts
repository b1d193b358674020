// The mail view's folder trees and the subscription dialog.
export { default as MailboxTree } from "./MailboxTree.vue";
export { default as ImapMailboxTree } from "./ImapMailboxTree.vue";
export { default as SubscribeDialog } from "./SubscribeDialog.vue";
export { buildImapTree, visibleImapRows } from "./imapTree";
