// The front end's one door to the native offline store: one function per
// command, naming its arguments, carrying bytes as base64, turning rows into
// camel-case objects and deciding which failures are swallowed. Unless a
// function says otherwise, a failure rejects with the native error text.
import { base64ToBytes, bytesToBase64 } from "../core/base64";
import { hasNativeBridge, invoke as nativeInvoke } from "../core/native";
import { OVK_ACCOUNT } from "./folderKeys";

export class OfflineError extends Error {
  readonly detail?: unknown;
  constructor(message: string, detail?: unknown) {
    super(message);
    this.name = "OfflineError";
    this.detail = detail;
  }
}

/** Whether the desktop shell's IPC object is on the page. */
export function isShellRuntime(): boolean {
  return hasNativeBridge();
}

/** A native command; outside the desktop shell it fails with an `OfflineError`. */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!hasNativeBridge()) {
    throw new OfflineError(
      "the desktop shell's run time is not available: offline mode is desktop-only",
      { command },
    );
  }
  return nativeInvoke<T>(command, args);
}

export interface StoredBody {
  html?: string;
  text?: string;
  cidJson?: string;
  fetchedAt?: number;
  htmlBytes?: number;
  textBytes?: number;
  headersJson?: string;
}

export interface ManyBody {
  html?: string;
  text?: string;
  headersJson?: string;
}

export interface StoredAttachment {
  filename?: string;
  mime?: string;
  size?: number;
  sha256?: string;
  data?: Uint8Array;
}

export interface StoredFile {
  path?: string;
  size?: number;
  mtime?: number;
  sha256?: string;
  data?: Uint8Array;
}

export interface ModuleItem {
  itemId?: string;
  raw?: string;
  parsedJson?: string;
  serverMtime?: number;
  localMtime?: number;
  dirty: boolean;
}

export interface CountBytes {
  count: number;
  bytes: number;
}

export interface BlobGroupStats extends CountBytes {
  uniqueBlobs: number;
}

export interface ModuleCounts {
  contacts: number;
  calendar: number;
  notes: number;
  tasks: number;
}

export interface BodySearchOptions {
  accountId?: string;
  folder?: string;
  limit?: number;
  orderBy?: string;
}

type Row = Record<string, unknown>;

const CAMEL: Record<string, string> = {
  cid_json: "cidJson",
  fetched_at: "fetchedAt",
  html_bytes: "htmlBytes",
  text_bytes: "textBytes",
  headers_json: "headersJson",
  blob_sha256: "sha256",
  unique_blobs: "uniqueBlobs",
  item_id: "itemId",
  parsed_json: "parsedJson",
  server_mtime: "serverMtime",
  local_mtime: "localMtime",
};

/** A native row with camel-case keys; NULL columns are left out. */
export function toCamelRow<T>(row: Row): T {
  const out: Row = {};
  for (const [key, value] of Object.entries(row)) {
    if (key === "dirty") out.dirty = Boolean(value);
    else if (value === null || value === undefined) continue;
    else if (key === "data_b64") out.data = base64ToBytes(String(value));
    else out[CAMEL[key] ?? key] = value;
  }
  return out as T;
}

function rowOrNull<T>(row: Row | null): T | null {
  return row ? toCamelRow<T>(row) : null;
}

const nul = <T>(value: T | undefined): T | null => (value === undefined ? null : value);

type Bytes = Uint8Array | ArrayBuffer;

function payloadB64(name: string, data?: Bytes, dataB64?: string): string {
  if (dataB64 !== undefined) return dataB64;
  if (data === undefined) throw new OfflineError(`${name}: data or dataB64 required`);
  return bytesToBase64(data instanceof Uint8Array ? data : new Uint8Array(data));
}

// ---- stored bodies

export async function bodyPut(
  account: string,
  folder: string,
  uid: string,
  html?: string | null,
  text?: string | null,
  cidJson?: string | null,
  headersJson?: string | null,
): Promise<void> {
  await invoke("offline_body_put", {
    accountId: account,
    folder,
    uid,
    html: html ?? null,
    text: text ?? null,
    cidJson: cidJson ?? null,
    headersJson: headersJson ?? null,
  });
}

export async function bodyGet(
  account: string,
  folder: string,
  uid: string,
): Promise<StoredBody | null> {
  return rowOrNull(
    await invoke<Row | null>("offline_body_get", { accountId: account, folder, uid }),
  );
}

export async function bodyGetMany(
  account: string,
  folder: string,
  uids: string[],
): Promise<Map<string, ManyBody>> {
  const bodies = new Map<string, ManyBody>();
  if (uids.length === 0) return bodies;
  try {
    const rows = await invoke<Row[]>("offline_body_get_many", { accountId: account, folder, uids });
    for (const row of rows) {
      const { uid, ...body } = toCamelRow<ManyBody & { uid: string }>(row);
      bodies.set(uid, body);
    }
  } catch (err) {
    console.warn("[bodies] bodyGetMany failed:", err);
  }
  return bodies;
}

export const bodyHas = (account: string, folder: string, uid: string): Promise<boolean> =>
  invoke<boolean>("offline_body_has", { accountId: account, folder, uid });

export const bodyDelete = (account: string, folder: string, uid: string): Promise<boolean> =>
  invoke<boolean>("offline_body_delete", { accountId: account, folder, uid });

export async function bodyDeleteBatch(
  account: string,
  folder: string,
  uids: string[],
): Promise<number> {
  if (uids.length === 0) return 0;
  return invoke<number>("offline_body_delete_batch", { accountId: account, folder, uids });
}

export async function bodyMissingUids(
  account: string,
  folder: string,
  uids: string[],
): Promise<string[]> {
  if (uids.length === 0) return [];
  return invoke<string[]>("offline_body_missing_uids", {
    accountId: account,
    folder,
    candidateUids: uids,
  });
}

export async function bodySearch(
  query: string,
  options: BodySearchOptions = {},
): Promise<unknown[]> {
  const trimmed = query.trim();
  if (!trimmed) return [];
  try {
    return await invoke<unknown[]>("offline_body_search", {
      query: trimmed,
      accountId: nul(options.accountId),
      folder: nul(options.folder),
      limit: nul(options.limit),
      orderBy: nul(options.orderBy),
    });
  } catch (err) {
    console.warn("[offline] bodySearch failed:", err);
    return [];
  }
}

export async function bodySearchCount(
  query: string,
  options: Pick<BodySearchOptions, "accountId" | "folder"> = {},
): Promise<number> {
  const trimmed = query.trim();
  if (!trimmed) return 0;
  try {
    return await invoke<number>("offline_body_search_count", {
      query: trimmed,
      accountId: nul(options.accountId),
      folder: nul(options.folder),
    });
  } catch (err) {
    console.warn("[offline] bodySearchCount failed:", err);
    return 0;
  }
}

export async function bodySearchBackfill(): Promise<number> {
  try {
    return await invoke<number>("offline_body_search_backfill");
  } catch (err) {
    console.warn("[offline] bodySearchBackfill failed:", err);
    return 0;
  }
}

export const bodyStats = (): Promise<CountBytes> => invoke<CountBytes>("offline_body_stats");

export const bodyEvictLRU = (bytesToFree: number): Promise<number> =>
  invoke<number>("offline_body_evict_lru", { bytesToFree });

// ---- backfill stamps

export async function getBackfillStamp(account: string, folder: string): Promise<string | null> {
  try {
    return await invoke<string | null>("offline_backfill_stamp_get", {
      accountId: account,
      folder,
    });
  } catch (err) {
    console.warn("[bodies] getBackfillStamp failed:", err);
    return null;
  }
}

export async function setBackfillStamp(
  account: string,
  folder: string,
  syncId: string,
): Promise<void> {
  try {
    await invoke("offline_backfill_stamp_set", { accountId: account, folder, syncId });
  } catch (err) {
    console.warn("[bodies] setBackfillStamp failed:", err);
  }
}

// ---- attachments, blobs and files

export interface AttachmentPutInput {
  accountId: string;
  folder: string;
  uid: string;
  partId: string;
  filename?: string | null;
  mime?: string | null;
  size: number;
  data?: Bytes;
  dataB64?: string;
}

/** Stores an attachment's bytes; answers the blob's digest. */
export async function attachmentPut(input: AttachmentPutInput): Promise<string> {
  const dataB64 = payloadB64("attachmentPut", input.data, input.dataB64);
  return invoke<string>("offline_attachment_put", {
    accountId: input.accountId,
    folder: input.folder,
    uid: input.uid,
    partId: input.partId,
    filename: input.filename ?? null,
    mime: input.mime ?? null,
    size: input.size,
    dataB64,
  });
}

export async function attachmentGet(
  account: string,
  folder: string,
  uid: string,
  partId: string,
  includeData = false,
): Promise<StoredAttachment | null> {
  return rowOrNull(
    await invoke<Row | null>("offline_attachment_get", {
      accountId: account,
      folder,
      uid,
      partId,
      includeData,
    }),
  );
}

export const attachmentHas = (
  account: string,
  folder: string,
  uid: string,
  partId: string,
): Promise<boolean> =>
  invoke<boolean>("offline_attachment_has", { accountId: account, folder, uid, partId });

export async function attachmentStats(): Promise<BlobGroupStats> {
  return toCamelRow(await invoke<Row>("offline_attachment_stats"));
}

export async function blobGet(sha: string): Promise<Uint8Array | null> {
  const b64 = await invoke<string | null>("offline_blob_get_base64", { sha });
  return b64 === null ? null : base64ToBytes(b64);
}

export const attachmentBytesBySha = blobGet;

export const blobStats = (): Promise<CountBytes> => invoke<CountBytes>("offline_blob_stats");

export interface FilePutInput {
  path: string;
  size: number;
  mtime?: number | null;
  data?: Bytes;
  dataB64?: string;
}

/** Stores a server file's bytes; answers the blob's digest. */
export async function filePut(input: FilePutInput): Promise<string> {
  const dataB64 = payloadB64("filePut", input.data, input.dataB64);
  return invoke<string>("offline_file_put", {
    path: input.path,
    size: input.size,
    mtime: input.mtime ?? null,
    dataB64,
  });
}

export async function fileGet(path: string, includeData = false): Promise<StoredFile | null> {
  return rowOrNull(await invoke<Row | null>("offline_file_get", { path, includeData }));
}

export const fileHas = (path: string): Promise<boolean> =>
  invoke<boolean>("offline_file_has", { path });

export async function fileStats(): Promise<BlobGroupStats> {
  return toCamelRow(await invoke<Row>("offline_file_stats"));
}

// ---- module items

export async function modulePut(
  module: string,
  account: string,
  itemId: string,
  raw: string,
  parsedJson?: string | null,
  serverMtime?: number | null,
): Promise<void> {
  await invoke("offline_module_put", {
    module,
    accountId: account,
    itemId,
    raw,
    parsedJson: parsedJson ?? null,
    serverMtime: serverMtime ?? null,
  });
}

export async function moduleGet(
  module: string,
  account: string,
  itemId: string,
): Promise<ModuleItem | null> {
  return rowOrNull(
    await invoke<Row | null>("offline_module_get", { module, accountId: account, itemId }),
  );
}

export async function moduleGetAll(module: string, account: string): Promise<ModuleItem[]> {
  const rows = await invoke<Row[]>("offline_module_get_all", { module, accountId: account });
  return rows.map((row) => toCamelRow<ModuleItem>(row));
}

export const moduleDelete = (module: string, account: string, itemId: string): Promise<boolean> =>
  invoke<boolean>("offline_module_delete", { module, accountId: account, itemId });

const MODULES = ["contacts", "calendar", "notes", "tasks"] as const;

/** Items stored per module; a module that cannot be read counts 0. */
export async function moduleStats(account = OVK_ACCOUNT): Promise<ModuleCounts> {
  const counts = await Promise.all(
    MODULES.map((module) =>
      moduleGetAll(module, account).then(
        (items) => items.length,
        () => 0,
      ),
    ),
  );
  return { contacts: counts[0], calendar: counts[1], notes: counts[2], tasks: counts[3] };
}
