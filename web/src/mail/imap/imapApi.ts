// The front end's functions over the native IMAP commands: one per command in
// the desktop program, the local REST service's request in a plain browser.
import { hasNativeBridge, invoke } from "../../core/native";
import { accountPath, mailboxPath, restRequest, serviceAnswers } from "./restService";
import type {
  ImapAccount,
  ImapAccountConfig,
  ImapAttachmentData,
  ImapBatchAttachment,
  ImapMailbox,
  ImapMessageDetail,
  ImapSavedDraft,
  ImapSendRequest,
  MessageSummary,
} from "./types";

const FOLDER_OPERATIONS_NEED_DESKTOP =
  "Folder operations need the desktop program: the browser cannot change IMAP folders";

const messagePath = (id: string, mailbox: string, uid: string) =>
  `${mailboxPath(id, mailbox)}/messages/${encodeURIComponent(uid)}`;

const standard = (config: ImapAccountConfig) => ({ ...config, account_type: "standard" });

// What a message to send carries unless it says otherwise.
const sendDefaults = (msg: ImapSendRequest, saveToSent: boolean): ImapSendRequest => ({
  bcc: [],
  attachments: [],
  save_to_sent: saveToSent,
  sign_message: false,
  encrypt_message: false,
  ...msg,
});

function desktopOnly(): Promise<never> {
  return Promise.reject(new Error(FOLDER_OPERATIONS_NEED_DESKTOP));
}

async function addAccount(config: ImapAccountConfig): Promise<string> {
  const created = hasNativeBridge()
    ? await invoke<{ id: string }>("imap_add_account", { config: standard(config) })
    : await restRequest<{ id: string }>("POST", "/api/v1/accounts", standard(config));
  return created.id;
}

async function updateAccount(accountId: string, config: ImapAccountConfig): Promise<void> {
  if (hasNativeBridge()) {
    await invoke("imap_update_account", { accountId, config: standard(config) });
  } else {
    await restRequest("PUT", accountPath(accountId), standard(config));
  }
}

async function removeAccount(accountId: string): Promise<void> {
  if (hasNativeBridge()) await invoke("imap_remove_account", { accountId });
  else await restRequest("DELETE", accountPath(accountId));
}

function listAccounts(): Promise<ImapAccount[]> {
  return hasNativeBridge()
    ? invoke<ImapAccount[]>("imap_list_accounts")
    : restRequest<ImapAccount[]>("GET", "/api/v1/accounts");
}

function getMailboxes(accountId: string): Promise<ImapMailbox[]> {
  return hasNativeBridge()
    ? invoke<ImapMailbox[]>("imap_list_mailboxes", { accountId })
    : restRequest<ImapMailbox[]>("GET", `${accountPath(accountId)}/mailboxes`);
}

function getMessages(
  accountId: string,
  mailbox: string,
  limit = 999999,
): Promise<MessageSummary[]> {
  return hasNativeBridge()
    ? invoke<MessageSummary[]>("imap_list_messages", { accountId, mailbox, limit })
    : restRequest<MessageSummary[]>(
        "GET",
        `${mailboxPath(accountId, mailbox)}/messages?limit=${limit}`,
      );
}

function getMessage(accountId: string, mailbox: string, uid: string): Promise<ImapMessageDetail> {
  return hasNativeBridge()
    ? invoke<ImapMessageDetail>("imap_get_message", { accountId, mailbox, uid })
    : restRequest<ImapMessageDetail>("GET", messagePath(accountId, mailbox, uid));
}

async function moveMessage(
  accountId: string,
  mailbox: string,
  uid: string,
  target: string,
): Promise<void> {
  if (hasNativeBridge()) await invoke("imap_move_message", { accountId, mailbox, uid, target });
  else await restRequest("POST", `${messagePath(accountId, mailbox, uid)}/move`, { target });
}

// The three batch commands share their arguments and their REST form.
function batchCommand(command: string, restAction: string) {
  return async (
    accountId: string,
    mailbox: string,
    uids: string[],
    target: string,
  ): Promise<void> => {
    if (hasNativeBridge()) await invoke(command, { accountId, mailbox, uids, target });
    else
      await restRequest("POST", `${mailboxPath(accountId, mailbox)}/messages/${restAction}`, {
        uids,
        target,
      });
  };
}

async function setFlags(
  accountId: string,
  mailbox: string,
  uid: string,
  flags: string[],
): Promise<void> {
  if (hasNativeBridge()) await invoke("imap_set_flags", { accountId, mailbox, uid, flags });
  else await restRequest("POST", `${messagePath(accountId, mailbox, uid)}/flags`, { flags });
}

async function setFlagsBatch(
  accountId: string,
  mailbox: string,
  uids: string[],
  flags: string[],
): Promise<void> {
  if (hasNativeBridge()) await invoke("imap_set_flags_batch", { accountId, mailbox, uids, flags });
  else
    await restRequest("POST", `${mailboxPath(accountId, mailbox)}/messages/flags-batch`, {
      uids,
      flags,
    });
}

async function deleteMessage(accountId: string, mailbox: string, uid: string): Promise<void> {
  if (hasNativeBridge()) await invoke("imap_delete_message", { accountId, mailbox, uid });
  else await restRequest("DELETE", messagePath(accountId, mailbox, uid));
}

async function deleteMessagesBatch(
  accountId: string,
  mailbox: string,
  uids: string[],
): Promise<void> {
  if (hasNativeBridge()) await invoke("imap_delete_messages_batch", { accountId, mailbox, uids });
  else
    await restRequest("POST", `${mailboxPath(accountId, mailbox)}/messages/delete-batch`, { uids });
}

function searchMessages(
  accountId: string,
  q: string,
  mailbox?: string | null,
  field?: string | null,
): Promise<MessageSummary[]> {
  if (hasNativeBridge()) {
    return invoke<MessageSummary[]>("imap_search_messages", {
      accountId,
      q,
      field: field ?? null,
      mailbox: mailbox ?? null,
    });
  }
  const query = new URLSearchParams({ q });
  if (field) query.set("field", field);
  if (mailbox) query.set("mailbox", mailbox);
  return restRequest<MessageSummary[]>(
    "GET",
    `${accountPath(accountId)}/search?${query.toString()}`,
  );
}

async function sendMessage(accountId: string, msg: ImapSendRequest): Promise<void> {
  const full = sendDefaults(msg, true);
  if (hasNativeBridge()) await invoke("imap_send_message", { accountId, msg: full });
  else await restRequest("POST", `${accountPath(accountId)}/send`, full);
}

function saveDraft(
  accountId: string,
  msg: ImapSendRequest,
  replaceUid?: string | null,
): Promise<ImapSavedDraft> {
  const full = sendDefaults(msg, false);
  return hasNativeBridge()
    ? invoke<ImapSavedDraft>("imap_save_draft", {
        accountId,
        msg: full,
        replaceUid: replaceUid ?? null,
      })
    : restRequest<ImapSavedDraft>("POST", `${accountPath(accountId)}/save-draft`, {
        msg: full,
        replace_uid: replaceUid ?? null,
      });
}

async function appendMessage(
  accountId: string,
  mailbox: string,
  rawRfc822Base64: string,
  flags: string[] = [],
): Promise<void> {
  if (hasNativeBridge()) {
    await invoke("imap_append_message", { accountId, mailbox, rawRfc822Base64, flags });
  } else {
    await restRequest("POST", `${mailboxPath(accountId, mailbox)}/append`, {
      raw_rfc822_base64: rawRfc822Base64,
      flags,
    });
  }
}

async function appendMessageEphemeral(
  host: string,
  port: number,
  username: string,
  password: string,
  mailbox: string,
  rawRfc822Base64: string,
  flags: string[] = [],
): Promise<void> {
  if (hasNativeBridge()) {
    await invoke("imap_append_ephemeral", {
      host,
      port,
      username,
      password,
      mailbox,
      rawRfc822Base64,
      flags,
    });
  } else {
    await restRequest("POST", "/api/v1/ephemeral/append", {
      host,
      port,
      username,
      password,
      mailbox,
      raw_rfc822_base64: rawRfc822Base64,
      flags,
    });
  }
}

function getAttachmentBase64(
  accountId: string,
  mailbox: string,
  uid: string,
  partId: string,
): Promise<ImapAttachmentData> {
  return hasNativeBridge()
    ? invoke<ImapAttachmentData>("imap_get_attachment", { accountId, mailbox, uid, partId })
    : restRequest<ImapAttachmentData>(
        "GET",
        `${messagePath(accountId, mailbox, uid)}/attachment/${encodeURIComponent(partId)}`,
      );
}

function getAttachmentsBatch(
  accountId: string,
  mailbox: string,
  uid: string,
  partIds: string[],
): Promise<{ attachments: ImapBatchAttachment[] }> {
  return hasNativeBridge()
    ? invoke("imap_get_attachments_batch", { accountId, mailbox, uid, partIds })
    : restRequest("POST", `${messagePath(accountId, mailbox, uid)}/attachments`, {
        part_ids: partIds,
      });
}

async function createMailbox(accountId: string, path: string): Promise<void> {
  if (!hasNativeBridge()) return desktopOnly();
  await invoke("imap_create_mailbox", { accountId, path });
}

async function deleteMailbox(accountId: string, path: string, recursive = false): Promise<void> {
  if (!hasNativeBridge()) return desktopOnly();
  await invoke("imap_delete_mailbox", { accountId, path, recursive });
}

async function renameMailbox(accountId: string, from: string, to: string): Promise<void> {
  if (!hasNativeBridge()) return desktopOnly();
  await invoke("imap_rename_mailbox", { accountId, from, to });
}

async function getHierarchyDelimiter(accountId: string): Promise<string> {
  if (!hasNativeBridge()) return "/";
  return invoke<string>("imap_get_hierarchy_delimiter", { accountId });
}

function resolveTrashFolder(accountId: string): Promise<string | null> {
  return hasNativeBridge()
    ? invoke<string | null>("imap_resolve_trash", { accountId })
    : restRequest<string | null>("GET", `${accountPath(accountId)}/trash-folder`);
}

async function probeImaps(
  host: string,
  port: number,
  username: string,
  password: string,
): Promise<boolean> {
  if (!hasNativeBridge()) return false;
  return invoke<boolean>("imap_probe_imaps", { host, port, username, password });
}

async function isBridgeRunning(): Promise<boolean> {
  return hasNativeBridge() || serviceAnswers();
}

export const imapApi = {
  addAccount,
  updateAccount,
  removeAccount,
  listAccounts,
  getMailboxes,
  getMessages,
  getMessage,
  moveMessage,
  moveMessagesBatch: batchCommand("imap_move_messages_batch", "move-batch"),
  copyMessagesBatch: batchCommand("imap_copy_messages_batch", "copy-batch"),
  setFlags,
  setFlagsBatch,
  deleteMessage,
  deleteMessagesBatch,
  searchMessages,
  sendMessage,
  saveDraft,
  appendMessage,
  appendMessageEphemeral,
  getAttachmentBase64,
  getAttachmentsBatch,
  createMailbox,
  deleteMailbox,
  renameMailbox,
  getHierarchyDelimiter,
  resolveTrashFolder,
  probeImaps,
  isBridgeRunning,
};
