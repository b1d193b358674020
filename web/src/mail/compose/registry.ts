// The composer registry: every open composer in opening order, shared by the
// compose store and the parts that restore or close composers by id.
import { reactive } from "vue";
import { prepareForward, prepareReply, type SourceMessage } from "./replyForward";

/** A composer attachment: a local file, staged bytes, a stored file, a whole message or a part. */
export interface ComposerAttachment {
  name: string;
  size: number;
  type: string;
  file?: File;
  stagedKey?: string;
  serverPath?: string;
  isCompleteMessage?: boolean;
  partId?: string;
  contentId?: string;
  mailbox?: string;
  uid?: string;
  data_base64?: string;
  /** Display only: 0..100 while uploading, the failure text, a download URL. */
  uploadProgress?: number;
  error?: string;
  url?: string;
}

/** An attachment of the forwarded message, fetched from the server when sent. */
export interface ForwardAttachment {
  partId: string;
  name: string;
  size: number;
  type: string;
  contentId?: string;
  mailbox: string;
  uid: string;
}

/** The message replied to, for the quote and the reply's headers. */
export interface ReplyContext {
  from: string;
  subject: string;
  date: Date;
  body: string;
  messageId?: string;
  references?: string;
}

/** The flag set on the source message once the reply or forward is sent. */
export interface MarkSource {
  uid: string;
  mailbox: string;
  flag: "Answered" | "Redirected";
}

export interface ComposerDraft {
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  body: string;
  draftUID?: string;
  draftMailbox?: string;
  replyTo?: ReplyContext;
  forwardAttachments?: ForwardAttachment[];
  markSource?: MarkSource;
}

export type ComposerTitle =
  "compose.newMessage" | "viewer.editDraft" | "viewer.reply" | "viewer.replyAll" | "viewer.forward";

export interface ComposerWindow {
  id: string;
  draft: ComposerDraft;
  isMinimized: boolean;
  isFullScreen: boolean;
  title: ComposerTitle;
  attachments: ComposerAttachment[];
  pendingAttachments: File[];
  fromEmail?: string;
}

export interface ComposerInit {
  title: ComposerTitle;
  draft: ComposerDraft;
  attachments?: ComposerAttachment[];
}

export type ReplyMode = "reply" | "replyAll" | "forward";

export const composers: ComposerWindow[] = reactive([]);

let counter = 0;
let clock: () => number = () => Date.now();

/** Replaces the clock that stamps new composers (epoch milliseconds). */
export function setComposerClock(now: () => number): void {
  clock = now;
}

export function createComposer(init: ComposerInit): ComposerWindow {
  counter += 1;
  composers.push({
    id: `composer-${counter}-${clock()}`,
    draft: init.draft,
    isMinimized: false,
    isFullScreen: false,
    title: init.title,
    attachments: init.attachments ?? [],
    pendingAttachments: [],
  });
  return composers[composers.length - 1];
}

/** A reply, a reply to all or a forward of `email`. */
export function createReplyComposer(options: {
  email: SourceMessage;
  mode: ReplyMode;
}): ComposerWindow {
  const now = new Date(clock());
  const { email, mode } = options;
  return createComposer(
    mode === "forward" ? prepareForward(email, now) : prepareReply(email, mode === "replyAll", now),
  );
}

export function getComposer(id: string): ComposerWindow | undefined {
  return composers.find((c) => c.id === id);
}

export function restoreComposer(id: string): void {
  const composer = getComposer(id);
  if (composer) composer.isMinimized = false;
}

export function closeComposer(id: string): void {
  const index = composers.findIndex((c) => c.id === id);
  if (index >= 0) composers.splice(index, 1);
}

/** Empties the registry and restarts the numbering. */
export function resetComposers(): void {
  composers.splice(0);
  counter = 0;
}
