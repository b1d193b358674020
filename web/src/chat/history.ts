// The chat history files the server writes: "private/IM/<peer>.log" in the
// user's file storage, one message per line, fields separated by tabs:
// YYYYMMDDTHHMMSS, a direction ("<" incoming) and the message.
import { getErrorMessage } from "../core/errors";
import { fileList, fileRead } from "../files/storage/requests";
import { parseZenroDateLenient } from "./zenroDate";

export interface ImMessage {
  id: string;
  from: string;
  to: string;
  body: string;
  timestamp: Date;
  incoming: boolean;
  pending: boolean;
  delivered: boolean;
  read: boolean;
  type: "text";
}

export interface PastChat {
  peer: string;
  fileName: string;
  size: number;
  timeModified: string;
  isGroup: boolean;
}

export const HISTORY_DIR = "private/IM";
export const HISTORY_WINDOW = 4000;
const NOT_A_CHAT = "delayed.log";
const GROUP_PREFIXES = ["chatgroup-", "uniqtask-"];
const STAMP_LENGTH = 15;
// Peers come from other users and the server, and become a path.
// eslint-disable-next-line no-control-regex
const UNSAFE_PEER = /[/\\\u0000-\u001f\u007f]|\.\./;

export const isGroupPeer = (peer: string) => GROUP_PREFIXES.some((p) => peer.startsWith(p));

/** The history file of a peer, or null for a peer that is no plain name. */
export function historyFileName(peer: string): string | null {
  return peer && !UNSAFE_PEER.test(peer) ? `${HISTORY_DIR}/${peer}.log` : null;
}

/** The messages of a piece of history text, in file order. */
export function parseHistory(text: string, peer: string, self: string): ImMessage[] {
  const out: ImMessage[] = [];
  text.split(/\r?\n/).forEach((line, index) => {
    const fields = line.split("\t");
    if (fields.length < 3 || fields[0].length < STAMP_LENGTH) return;
    const stampText = fields[0].slice(0, STAMP_LENGTH);
    const timestamp = parseZenroDateLenient(stampText);
    if (!timestamp) return;
    const incoming = fields[1] === "<";
    let body = fields.slice(2).join("\t");
    let sender = incoming ? peer : self;
    const attributed = /^<([^<>]+)>\s*/.exec(body);
    if (attributed) {
      sender = attributed[1];
      body = body.slice(attributed[0].length);
    }
    if (body.length >= 2 && body.startsWith('"') && body.endsWith('"')) body = body.slice(1, -1);
    if (!body) return;
    out.push({
      id: `hist-${stampText}-${index}`,
      from: sender,
      to: incoming ? self : peer,
      body,
      timestamp,
      incoming,
      pending: false,
      delivered: true,
      read: true,
      type: "text",
    });
  });
  return out;
}

export interface HistoryWindow {
  messages: ImMessage[];
  /** Where the next, earlier window ends. */
  position: number;
}

/** The file's size in bytes, learnt from a read of one byte. */
export async function historySize(fileName: string): Promise<number> {
  return (await fileRead(fileName, { position: 0, limit: 1 })).size;
}

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text.replace(/\s+/g, ""));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

/**
 * Reads the window of history before `position`. The bytes come as base64,
 * so a window edge inside a letter or a line loses nothing: a window that
 * begins inside a line leaves that line to the next window.
 */
export async function readHistoryWindow(
  fileName: string,
  position: number,
  peer: string,
  self: string,
): Promise<HistoryWindow> {
  const start = Math.max(0, position - HISTORY_WINDOW);
  const { content } = await fileRead(fileName, {
    position: start,
    limit: position - start,
    encoding: "base64",
  });
  let bytes = decodeBase64(content ?? "");
  let next = start;
  const firstBreak = bytes.indexOf(0x0a);
  // A line longer than the window still moves the position back.
  if (start > 0 && firstBreak >= 0 && firstBreak < bytes.length - 1) {
    bytes = bytes.subarray(firstBreak + 1);
    next = start + firstBreak + 1;
  }
  const text = new TextDecoder().decode(bytes);
  return { messages: parseHistory(text, peer, self), position: next };
}

/** An error that only means there is no history to read. */
export const isMissingHistory = (err: unknown) => /not found|unknown/i.test(getErrorMessage(err));

/** The past chats, newest first; any failure gives none. */
export async function listPastChats(): Promise<PastChat[]> {
  try {
    const entries = await fileList(HISTORY_DIR);
    const chats = entries
      .filter((e) => !e.isDirectory && e.name.endsWith(".log") && e.name !== NOT_A_CHAT)
      .map((e) => {
        const peer = e.name.slice(0, -".log".length);
        return {
          peer,
          fileName: e.name,
          size: e.size,
          timeModified: e.modified,
          isGroup: isGroupPeer(peer),
        };
      });
    const time = (c: PastChat) => parseZenroDateLenient(c.timeModified)?.getTime() ?? 0;
    return chats.sort((a, b) => time(b) - time(a));
  } catch (err) {
    console.warn("[IM] listing past chats failed:", err);
    return [];
  }
}
