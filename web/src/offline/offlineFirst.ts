// The offline-first reader: whether a body, attachment, file or module list
// can be served from the offline store, and where it must come from otherwise.
import { config } from "./config";
import { OVK_ACCOUNT } from "./folderKeys";
import { connectionState } from "./gate";
import {
  attachmentGet,
  bodyGet,
  fileGet,
  moduleGetAll,
  OfflineError,
  type ModuleItem,
} from "./store";

export type Miss = { source: "network" } | { source: "offline"; unavailable: true };

export type BodyResult = { source: "cache"; html?: string; text?: string; cidJson?: string } | Miss;

export type AttachmentResult =
  { source: "cache"; data?: Uint8Array; filename?: string; mime?: string; size?: number } | Miss;

export type FileResult =
  { source: "cache"; data?: Uint8Array; size?: number; mtime?: number } | Miss;

function miss(): Miss {
  return connectionState.value === "offline"
    ? { source: "offline", unavailable: true }
    : { source: "network" };
}

// A store error counts as not stored.
async function lookup<T>(read: () => Promise<T | null>): Promise<T | null> {
  try {
    return await read();
  } catch {
    return null;
  }
}

async function body(folder: string, uid: string, account = OVK_ACCOUNT): Promise<BodyResult> {
  if (!config.enabled) return { source: "network" };
  const stored = await lookup(() => bodyGet(account, folder, uid));
  // A tombstone (neither HTML nor text) is a miss.
  if (stored && (stored.html || stored.text)) {
    return { source: "cache", html: stored.html, text: stored.text, cidJson: stored.cidJson };
  }
  return miss();
}

async function attachment(
  folder: string,
  uid: string,
  partId: string,
  account = OVK_ACCOUNT,
): Promise<AttachmentResult> {
  if (!config.enabled) return { source: "network" };
  const stored = await lookup(() => attachmentGet(account, folder, uid, partId, true));
  if (stored) {
    const { data, filename, mime, size } = stored;
    return { source: "cache", data, filename, mime, size };
  }
  return miss();
}

async function file(path: string): Promise<FileResult> {
  if (!config.enabled) return { source: "network" };
  const stored = await lookup(() => fileGet(path, true));
  if (stored) return { source: "cache", data: stored.data, size: stored.size, mtime: stored.mtime };
  return miss();
}

async function moduleAll(module: string, account = OVK_ACCOUNT): Promise<ModuleItem[] | null> {
  if (!config.enabled) return null;
  return lookup(() => moduleGetAll(module, account));
}

export function useOfflineFirst() {
  return { body, attachment, file, moduleAll };
}

/** The stored body, or an `OfflineError` when it has to come from the server. */
export async function requireCachedBody(
  folder: string,
  uid: string,
  account = OVK_ACCOUNT,
): Promise<Extract<BodyResult, { source: "cache" }>> {
  const result = await body(folder, uid, account);
  if (result.source === "cache") return result;
  throw new OfflineError(`body ${folder}:${uid} not in cache and network unavailable`);
}
