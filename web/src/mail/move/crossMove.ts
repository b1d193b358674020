// Moving or copying messages between systems: a few workers each fetch a
// message raw, append it to the target and, for a move, delete the source,
// recording every message's outcome in one progress record.
import { getErrorMessage } from "../../core/errors";
import { accountIdForFolder, isImapFolder, mailboxForFolder } from "../../offline/folderKeys";
import { deleteEmails } from "../api/messageOps";
import { imapApi } from "../imap";
import { CROSS_SYSTEM_MOVED_EVENT } from "../imap/store";
import {
  isUnreachable,
  markUnreachable,
  OVK_IMAPS_PORT,
  prepareOvkTransport,
  resolveOvkImapHost,
} from "./ovkImaps";
import { readOvkRaw } from "./rawMessage";
import {
  type CrossMoveHandle,
  type MoveOptions,
  type MoveProgress,
  type MoveSource,
  type MoveTarget,
} from "./types";

const DEFAULT_CONCURRENCY = 4;
const MAX_CONCURRENCY = 16;
const GONE = [
  "not found",
  "no such message",
  "does not exist",
  "unknownobject",
  "no such object",
  "expunged",
];
const UNREACHABLE = ["connect", "tls", "timeout"];

export const clampConcurrency = (n: number | undefined) =>
  Math.min(MAX_CONCURRENCY, Math.max(1, Math.floor(n ?? DEFAULT_CONCURRENCY) || 1));

const mentions = (err: unknown, words: string[]) => {
  const text = getErrorMessage(err, "").toLowerCase();
  return words.some((w) => text.includes(w));
};

const copyOf = (p: MoveProgress): MoveProgress => ({
  ...p,
  errors: p.errors.map((e) => ({ ...e })),
  ...(p.currentMail ? { currentMail: { ...p.currentMail } } : {}),
});

/** The message's raw text; a move refuses a rebuild that lost attachments. */
async function fetchRaw(source: MoveSource, deleteAfter: boolean): Promise<string> {
  if (isImapFolder(source.folder)) {
    const part = await imapApi.getAttachmentBase64(
      accountIdForFolder(source.folder),
      mailboxForFolder(source.folder),
      source.uid,
      "raw",
    );
    return part.data_base64;
  }
  const raw = await readOvkRaw(source.folder, source.uid);
  if (deleteAfter && raw.missingAttachments.length > 0) {
    throw new Error(
      `Attachments could not be read, the message was kept: ${raw.missingAttachments.join(", ")}`,
    );
  }
  return raw.base64;
}

async function appendToServer(source: MoveSource, folder: string, raw: string): Promise<void> {
  if (!isImapFolder(source.folder))
    throw new Error("OVK target requires IMAP source for ZENRO-reconstruct fallback");
  const login = resolveOvkImapHost();
  if (login && !isUnreachable(login.host)) {
    try {
      await imapApi.appendMessageEphemeral(
        login.host,
        OVK_IMAPS_PORT,
        login.username,
        login.password,
        folder,
        raw,
      );
      return;
    } catch (err) {
      if (!mentions(err, UNREACHABLE)) throw err;
      markUnreachable(login.host);
      console.warn(`[move] IMAPS of ${login.host} unreachable; using ZENRO:`, getErrorMessage(err));
    }
  }
  const { appendImapMessageToOvkViaZenro } = await import("./ovkAppendViaZenro");
  await appendImapMessageToOvkViaZenro(
    accountIdForFolder(source.folder),
    mailboxForFolder(source.folder),
    source.uid,
    folder,
  );
}

function append(source: MoveSource, target: MoveTarget, raw: string): Promise<void> {
  return target.kind === "imap"
    ? imapApi.appendMessage(target.accountId, target.mailbox, raw)
    : appendToServer(source, target.folder, raw);
}

function deleteSource(source: MoveSource): Promise<void> {
  return isImapFolder(source.folder)
    ? imapApi.deleteMessagesBatch(
        accountIdForFolder(source.folder),
        mailboxForFolder(source.folder),
        [source.uid],
      )
    : deleteEmails(source.folder, [source.uid]);
}

const announceMoved = (source: MoveSource) =>
  window.dispatchEvent(
    new CustomEvent(CROSS_SYSTEM_MOVED_EVENT, {
      detail: { folder: source.folder, uid: source.uid },
    }),
  );

export function startCrossSystemMove(
  messages: MoveSource[],
  target: MoveTarget,
  options: MoveOptions = {},
): CrossMoveHandle {
  const deleteAfter = options.deleteAfter ?? (options.operation ?? "move") === "move";
  const progress: MoveProgress = {
    total: messages.length,
    processed: 0,
    succeeded: 0,
    skipped: 0,
    failed: 0,
    cancelled: false,
    errors: [],
  };
  const listeners = new Set<(p: MoveProgress) => void>();
  const notify = () => {
    for (const listener of listeners) listener(copyOf(progress));
  };
  let next = 0;

  async function moveOne(source: MoveSource): Promise<void> {
    let phase = "fetch";
    try {
      let raw: string;
      try {
        raw = await fetchRaw(source, deleteAfter);
      } catch (err) {
        if (!deleteAfter || !mentions(err, GONE)) throw err;
        progress.skipped++;
        progress.succeeded++;
        announceMoved(source);
        return;
      }
      phase = "append";
      await append(source, target, raw);
      if (deleteAfter) {
        phase = "delete";
        await deleteSource(source);
      }
      progress.succeeded++;
      if (deleteAfter) announceMoved(source);
    } catch (err) {
      const message = getErrorMessage(err);
      progress.failed++;
      progress.errors.push({ uid: source.uid, folder: source.folder, message });
      console.error(`[move] UID ${source.uid} of ${source.folder} failed at ${phase}:`, message);
    }
  }

  async function worker(): Promise<void> {
    while (!progress.cancelled && next < messages.length) {
      const source = messages[next++];
      progress.currentMail = { from: source.from ?? "", subject: source.subject ?? "" };
      notify();
      await moveOne(source);
      progress.processed++;
      notify();
    }
  }

  const result = (async () => {
    if (target.kind === "ovk") await prepareOvkTransport().catch(() => undefined);
    const workers = Array.from({ length: clampConcurrency(options.concurrency) }, worker);
    await Promise.all(workers);
    delete progress.currentMail;
    notify();
    return copyOf(progress);
  })();

  return {
    cancel() {
      progress.cancelled = true;
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      listener(copyOf(progress));
      return () => listeners.delete(listener);
    },
    result,
  };
}
