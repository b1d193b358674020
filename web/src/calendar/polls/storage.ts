// Poll files in the user's file storage: the organizer's polls and the
// references to polls received as a participant.
import { base64ToBytes, bytesToBase64 } from "../../core/base64";
import { registerCleanup } from "../../core/cleanup";
import { getErrorMessage } from "../../core/errors";
import { escapeXml, type ZENROElement } from "../../core/xml";
import { storageRequest } from "../../files/storage/requests";
import { attr, children } from "../../mail/api/mimeTree";
import { generateResolveCode } from "./codes";
import type { PollParticipant, SchedulingPoll } from "./model";

export const POLLS_DIR = "private/norva-polls";
export const RECEIVED_DIR = "private/norva-polls-received";

export interface ReceivedPollRef {
  organizer: string;
  id: string;
  accessPwd: string;
  email: string;
  savedAt: string;
}

/**
 * The id names a file: one that could leave the directory is refused before
 * any request, since ids arrive in mailed links and gateway answers.
 */
export function checkPollId(id: string): string {
  // eslint-disable-next-line no-control-regex -- control characters are what is refused
  if (!id || /[/\\\u0000-\u001f\u007f]/.test(id) || id.includes("..")) {
    throw new Error("invalid poll id: " + JSON.stringify(id));
  }
  return id;
}

const pollFile = (dir: string, id: string) => `${dir}/${checkPollId(id)}.json`;

const ensured = new Set<string>();

function storageUser(): string {
  return (
    sessionStorage.getItem("norva-wopi-u") || localStorage.getItem("norva-offline-last-user") || "_"
  );
}

const ensureKey = () => `norva-ensure-dir:${storageUser()}:${POLLS_DIR}`;

/** Creates a directory once; refusals ("already exists") are ignored. */
async function ensureDir(dir: string): Promise<void> {
  const remembered = dir === POLLS_DIR && localStorage.getItem(ensureKey()) === "1";
  if (ensured.has(dir) || remembered) return;
  ensured.add(dir);
  await storageRequest("fileDirCreate", { fileName: dir }).catch(() => undefined);
  if (dir === POLLS_DIR) {
    try {
      localStorage.setItem(ensureKey(), "1");
    } catch {
      // A full storage costs one request more after a reload.
    }
  }
}

registerCleanup("polls-ensuredPollsDirMem", () => {
  ensured.clear();
  localStorage.removeItem(ensureKey());
});

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

async function writeJson(fileName: string, value: unknown): Promise<void> {
  const base64 = bytesToBase64(utf8.encode(JSON.stringify(value)));
  await storageRequest("fileWrite", {
    fileName,
    type: "binary",
    body: `<base64>${base64}</base64>`,
  });
}

function findTag(el: ZENROElement, tag: string): ZENROElement | undefined {
  if (el._tagName === tag) return el;
  for (const c of children(el)) {
    const hit = findTag(c, tag);
    if (hit) return hit;
  }
  return undefined;
}

async function readJson<T>(fileName: string): Promise<T> {
  const data = await storageRequest("fileRead", { fileName });
  const base64 = data.map((el) => findTag(el, "base64")).find(Boolean);
  const text = base64
    ? fromUtf8.decode(base64ToBytes((base64._text ?? "").trim()))
    : data.map((el) => el._text ?? "").join("");
  return JSON.parse(text) as T;
}

async function listJson<T>(dir: string): Promise<T[]> {
  const data = await storageRequest("fileList", { directory: dir });
  const names = data
    .flatMap((el) => [el, ...children(el)])
    .map((el) => attr(el, "fileName") ?? attr(el, "name") ?? "")
    .filter((name) => name.endsWith(".json"));
  const found = await Promise.all(
    [...new Set(names)].map((name) =>
      readJson<T>(`${dir}/${name.split("/").pop()}`).catch(() => null),
    ),
  );
  return found.filter((item): item is Awaited<T> => item !== null);
}

const lower = (p: PollParticipant) => p.email.toLowerCase();

/** Takes over what only the stored copy knows: the gateway's votes, guests and a later resolution. */
function mergeStored(poll: SchedulingPoll, stored: SchedulingPoll): SchedulingPoll {
  const merged = { ...poll };
  if (
    stored.status === "resolved" &&
    stored.resolvedSlotId &&
    poll.resolvedSlotId !== null &&
    (stored.resolvedAt ?? "") > (poll.resolvedAt ?? "")
  ) {
    merged.status = stored.status;
    merged.resolvedSlotId = stored.resolvedSlotId;
    merged.resolvedBy = stored.resolvedBy;
    merged.resolvedAt = stored.resolvedAt;
  }
  const storedBy = new Map((stored.participants ?? []).map((p) => [lower(p), p]));
  const organizer = poll.organizer.toLowerCase();
  merged.participants = poll.participants.map((p) => {
    const there = storedBy.get(lower(p));
    if (!there || lower(p) === organizer) return p;
    return { ...p, votes: { ...there.votes }, responded: p.responded || there.responded };
  });
  const local = new Set(poll.participants.map(lower));
  for (const p of stored.participants ?? []) if (!local.has(lower(p))) merged.participants.push(p);
  return merged;
}

/** Writes the poll after merging the stored copy; answers what was written. Errors reach the caller. */
export async function savePoll(poll: SchedulingPoll): Promise<SchedulingPoll> {
  const fileName = pollFile(POLLS_DIR, poll.id);
  await ensureDir(POLLS_DIR);
  if (!poll.resolveCode) poll.resolveCode = generateResolveCode();
  let toWrite = poll;
  try {
    toWrite = mergeStored(poll, await readJson<SchedulingPoll>(fileName));
  } catch (err) {
    console.warn("[Polls] stored copy of", poll.id, "not read:", getErrorMessage(err));
  }
  await writeJson(fileName, toWrite);
  if (toWrite.status !== "draft" && toWrite.accessPwd) {
    await storageRequest("fileAttrWrite", {
      fileName,
      body: `<accessPwd><key>${escapeXml(toWrite.accessPwd)}</key></accessPwd>`,
    });
  }
  return toWrite;
}

export async function loadPoll(id: string): Promise<SchedulingPoll | null> {
  try {
    return await readJson<SchedulingPoll>(pollFile(POLLS_DIR, id));
  } catch {
    return null;
  }
}

export async function listPolls(): Promise<SchedulingPoll[]> {
  try {
    return await listJson<SchedulingPoll>(POLLS_DIR);
  } catch {
    return [];
  }
}

export async function deletePoll(id: string): Promise<void> {
  try {
    await storageRequest("fileRemove", { fileName: pollFile(POLLS_DIR, id) });
  } catch {
    // Already gone or refused: the list shows what is left.
  }
}

export async function saveReceivedPollRef(ref: Omit<ReceivedPollRef, "savedAt">): Promise<void> {
  const fileName = pollFile(RECEIVED_DIR, ref.id);
  await ensureDir(RECEIVED_DIR);
  await writeJson(fileName, { ...ref, savedAt: new Date().toISOString() });
}

export async function listReceivedPollRefs(): Promise<ReceivedPollRef[]> {
  try {
    return await listJson<ReceivedPollRef>(RECEIVED_DIR);
  } catch {
    return [];
  }
}

export async function removeReceivedPollRef(id: string): Promise<void> {
  try {
    await storageRequest("fileRemove", { fileName: pollFile(RECEIVED_DIR, id) });
  } catch {
    // Already gone.
  }
}
