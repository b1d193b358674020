// The sharing module: mailbox access lists and share notifications, mailbox
// subscriptions, the "accessrights" helper and the send-as preferences.
export * from "./accessRightsHelper";
export * from "./mailboxAcl";
export * from "./sendAs";
export * from "./shares";
export * from "./subscriptions";
