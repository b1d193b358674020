// Sends one journaled operation to the server and says how it went: done,
// worth another try later, or failed for good.
import { peekZENROClient } from "../core/client";
import { getErrorMessage } from "../core/errors";
import { escapeXmlText } from "../core/xml";
import {
  copyEmails,
  deleteEmails,
  markAsRead,
  markAsUnread,
  markMessages,
  moveEmails,
  toggleFlag,
} from "../mail/api/mailApi";
import { logIfVerbose } from "./config";
import { isImapFolder } from "./folderKeys";
import type { OutboxOp } from "./outbox";

export type ReplayOutcome = { ok: true } | { ok: false; retriable: boolean; error: string };

type Args = Record<string, unknown>;

const str = (value: unknown): string =>
  value === undefined || value === null ? "" : String(value);
const list = (value: unknown): string[] => (Array.isArray(value) ? value.map(str) : []);
const uidsOf = (args: Args): string[] =>
  Array.isArray(args.uids) ? list(args.uids) : args.uid !== undefined ? [str(args.uid)] : [];

/** Whether a thrown error is worth another try. */
export function isRetriable(message: string): boolean {
  const text = message.toLowerCase();
  if (["session expired", "network", "timeout", "econn"].some((w) => text.includes(w))) return true;
  return !["not found", "does not exist", "permission"].some((w) => text.includes(w));
}

async function replayLabels(args: Args): Promise<void> {
  const folder = str(args.folder);
  const uid = [str(args.uid)];
  for (const flag of list(args.add)) await markMessages(folder, uid, flag);
  for (const flag of list(args.remove)) await markMessages(folder, uid, flag, "delete");
}

async function storePreference(args: Args): Promise<void> {
  const client = peekZENROClient();
  if (!client) throw new Error("no ZENRO client");
  const key = str(args.key);
  await client.request("prefsStore", {
    body: `<${key}>${escapeXmlText(str(args.value))}</${key}>`,
  });
}

const HANDLERS: Record<string, (args: Args) => Promise<void>> = {
  mark_read: (a) => (a.read ? markAsRead : markAsUnread)(str(a.folder), uidsOf(a)),
  flag: (a) => toggleFlag(str(a.folder), [str(a.uid)], Boolean(a.flagged)),
  label: replayLabels,
  delete: (a) => deleteEmails(str(a.folder), uidsOf(a)),
  move: (a) => moveEmails(str(a.from), str(a.to), uidsOf(a)),
  copy: (a) => copyEmails(str(a.from), str(a.to), uidsOf(a)),
  pref_set: storePreference,
};

// Journaled so they are not lost, but nothing sends them yet.
const NOT_REPLAYED = new Set([
  "edit_note",
  "edit_task",
  "edit_contact",
  "edit_calendar",
  "save_draft",
  "file_upload",
  "file_delete",
  "file_rename",
  "file_move",
  "file_acl_change",
  "share_change",
  "subscribe",
  "unsubscribe",
]);

/** An operation on a folder of an external IMAP account: not the server's to replay. */
export const isImapScoped = (args: Args): boolean =>
  ["folder", "from", "to"].some((key) => typeof args[key] === "string" && isImapFolder(args[key]));

export async function dispatchOp(op: OutboxOp): Promise<ReplayOutcome> {
  if (isImapScoped(op.args)) {
    console.log(`[offline] replay: ${op.kind} is IMAP-scoped — not ZENRO-replayable, marking done`);
    return { ok: true };
  }
  if (NOT_REPLAYED.has(op.kind)) {
    logIfVerbose(`replay handler ${op.kind}: not yet wired — leaving op pending`);
    return { ok: false, retriable: true, error: `${op.kind} handler not yet implemented` };
  }
  const handler = HANDLERS[op.kind];
  if (!handler) return { ok: false, retriable: false, error: `unknown kind: ${op.kind}` };
  try {
    await handler(op.args);
    return { ok: true };
  } catch (err) {
    const error = getErrorMessage(err, String(err));
    return { ok: false, retriable: isRetriable(error), error };
  }
}
