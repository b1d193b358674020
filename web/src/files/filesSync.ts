// The files mirror: listing rows in IndexedDB, seeded by every folder
// listing and fed by the hub's file notifications. Its known paths let the
// hub send only what the page lacks. Loaded on first use as its own file.

import { registerCleanup } from "../core/cleanup";
import type { HubCall } from "../core/services";
import { requestResult, transactionDone } from "../mail/cache/idb";
import { normalizeZenroPath } from "./storage/paths";

export interface MirrorRow {
  path: string;
  name: string;
  type: "directory" | "file";
  size: number;
  modified: string | null;
  isLocked: boolean;
  lockedBy: string;
  lockToken: string;
  lockTimeTill: string;
  hasACL: boolean;
  hasPublicLink: boolean;
  additionalState: number;
  body_keywords: string;
  pending_enrichment: boolean;
}

export type ListingRow = Partial<Omit<MirrorRow, "body_keywords" | "pending_enrichment">> & {
  path: string;
};

interface Session {
  account: string;
  sessionId: string;
  notifyHttp: HubCall;
}

const DB_NAME = "norva-files-sync";
const STORE = "rows";
const PUBLIC_LINK = 1;
const ACL = 2;

let session: Session | null = null;

async function withStore<T>(
  mode: IDBTransactionMode,
  use: (store: IDBObjectStore) => Promise<T> | T,
): Promise<T> {
  const request = indexedDB.open(DB_NAME, 1);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(STORE))
      request.result.createObjectStore(STORE, { keyPath: "path" });
  };
  const db = await requestResult(request);
  try {
    const tx = db.transaction(STORE, mode);
    const done = transactionDone(tx);
    const result = await use(tx.objectStore(STORE));
    await done;
    return result;
  } finally {
    db.close();
  }
}

const allRows = () =>
  withStore("readonly", (store) => requestResult(store.getAll() as IDBRequest<MirrorRow[]>));

/** Stores listing rows as complete ones. */
export async function putRows(rows: ListingRow[]): Promise<void> {
  if (!rows.length) return;
  await withStore("readwrite", (store) => {
    for (const row of rows) store.put({ ...row, pending_enrichment: false });
  });
}

/** Records paths as known without their details; a complete row is kept. */
export async function markPending(items: ListingRow[]): Promise<void> {
  await withStore("readwrite", async (store) => {
    for (const item of items) {
      const existing = await requestResult(
        store.get(item.path) as IDBRequest<MirrorRow | undefined>,
      );
      if (existing && existing.pending_enrichment === false) continue;
      const row: MirrorRow = {
        path: item.path,
        name: item.name ?? "",
        type: item.type ?? "file",
        size: item.size ?? 0,
        modified: item.modified ?? null,
        isLocked: item.isLocked ?? false,
        lockedBy: item.lockedBy ?? "",
        lockToken: item.lockToken ?? "",
        lockTimeTill: item.lockTimeTill ?? "",
        hasACL: item.hasACL ?? false,
        hasPublicLink: item.hasPublicLink ?? false,
        additionalState: item.additionalState ?? 0,
        body_keywords: "",
        pending_enrichment: true,
      };
      store.put(row);
    }
  });
}

export async function deletePaths(paths: string[]): Promise<void> {
  await withStore("readwrite", (store) => {
    for (const path of paths) store.delete(path);
  });
  window.dispatchEvent(
    new CustomEvent("norva-files-cache-delta", {
      detail: { added: 0, removed: paths.length, paths },
    }),
  );
}

export const getRow = (path: string): Promise<MirrorRow | undefined> =>
  withStore("readonly", (store) =>
    requestResult(store.get(path) as IDBRequest<MirrorRow | undefined>),
  );

/** The rows directly inside the folder. */
export async function getRowsInFolder(folderPath: string): Promise<MirrorRow[]> {
  const prefix = folderPath.endsWith("/") ? folderPath : `${folderPath}/`;
  return (await allRows()).filter(
    (row) => row.path.startsWith(prefix) && !row.path.slice(prefix.length).includes("/"),
  );
}

/** The paths of the rows that came whole from a listing or the hub. */
export async function getKnownPaths(): Promise<string[]> {
  return (await allRows()).filter((row) => row.pending_enrichment !== true).map((r) => r.path);
}

function jsonList(text: unknown): unknown[] {
  if (Array.isArray(text)) return text;
  try {
    const list = JSON.parse(String(text ?? "[]")) as unknown;
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

const str = (value: unknown) => (value === null || value === undefined ? "" : String(value));

/** A row the hub sends in the index's column form, as a mirror row. */
export function mapHelperRow(raw: Record<string, unknown>): ListingRow {
  const lock = (jsonList(raw.locks)[0] ?? null) as Record<string, unknown> | null;
  const hasACL = jsonList(raw.acl).length > 0;
  const hasPublicLink = str(raw.access_key) !== "";
  const isDirectory = raw.is_directory === 1 || raw.is_directory === true;
  const size = Number(raw.size);
  return {
    path: normalizeZenroPath(str(raw.path)),
    name: str(raw.name),
    type: isDirectory ? "directory" : "file",
    size: Number.isFinite(size) ? size : 0,
    modified: raw.date_modified ? str(raw.date_modified) : null,
    isLocked: Boolean(lock),
    lockedBy: str(lock?.owner),
    lockToken: str(lock?.token),
    lockTimeTill: str(lock?.expires),
    hasACL,
    hasPublicLink,
    additionalState: (hasPublicLink ? PUBLIC_LINK : 0) | (hasACL ? ACL : 0),
    body_keywords: str(raw.content_keywords),
  } as ListingRow;
}

export async function requestFilesSync(
  notifyHttp: HubCall,
  account: string,
  sessionId: string,
  folderPath: string,
): Promise<void> {
  const knownPaths = await getKnownPaths();
  await notifyHttp("files/sync-request", { account, sessionId, folderPath, knownPaths });
}

export function initFilesSync(options: Session): void {
  session = { ...options };
}

/** Asks the hub for what the folder lacks; nothing before `initFilesSync`. */
export async function requestSyncForFolder(folderPath: string): Promise<void> {
  if (!session) return;
  const { notifyHttp, account, sessionId } = session;
  await requestFilesSync(notifyHttp, account, sessionId, folderPath);
}

const log = (what: string) => (err: unknown) => console.warn(`[filesSync] ${what} failed:`, err);
const record = (value: unknown) =>
  (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
const pathList = (value: unknown) => (Array.isArray(value) ? value.map(str) : []);
const normalised = (paths: string[]) => paths.map(normalizeZenroPath);

async function onRows(payload: Record<string, unknown>): Promise<void> {
  const given = Array.isArray(payload.upserts) ? payload.upserts : payload.rows;
  const rows: unknown[] = Array.isArray(given) ? given : [];
  const mapped = rows.filter((r) => r && typeof r === "object").map((r) => mapHelperRow(record(r)));
  await putRows(mapped).catch(log("putRows"));
  const deletes = normalised(pathList(payload.deletes));
  if (deletes.length) await deletePaths(deletes).catch(log("deletePaths"));
  if (payload.rescan) window.dispatchEvent(new CustomEvent("norva-files-rescan"));
}

async function onRemoved(payload: Record<string, unknown>): Promise<void> {
  const paths = normalised(pathList(payload.paths ?? payload.deletes));
  if (paths.length) await deletePaths(paths).catch(log("deletePaths"));
}

async function onComplete(payload: Record<string, unknown>): Promise<void> {
  const stale = pathList(payload.staleClientPaths);
  if (stale.length) await deletePaths(stale).catch(log("deletePaths(stale)"));
  const pathsSent = typeof payload.pathsSent === "number" ? payload.pathsSent : 0;
  console.info(`[filesSync] complete: pathsSent=${pathsSent} stalePruned=${stale.length}`);
  window.dispatchEvent(
    new CustomEvent("norva-files-sync-done", { detail: { pathsSent, staleClientPaths: stale } }),
  );
}

// Pushes are handled in order: a removal must not overtake the rows before it.
let pushes = Promise.resolve();

window.addEventListener("norva-notify", (event) => {
  const { kind, payload } =
    (event as CustomEvent<{ kind?: string; payload?: unknown }>).detail ?? {};
  const body = record(payload);
  let handle: (() => Promise<void>) | null = null;
  if (kind === "filesAdded" || kind === "filesChanged") handle = () => onRows(body);
  else if (kind === "filesRemoved") handle = () => onRemoved(body);
  else if (kind === "filesSyncComplete") handle = () => onComplete(body);
  if (handle) pushes = pushes.then(handle).catch(log(`handling ${kind}`));
});

// The next user's requests must not go out under this user's session.
registerCleanup("filesMirror", () => {
  session = null;
});
