// What the offline store holds, for the quota manager and the settings view.
import { config } from "./config";
import {
  attachmentStats,
  blobStats,
  bodyStats,
  fileStats,
  invoke,
  moduleStats,
  type BlobGroupStats,
  type CountBytes,
  type ModuleCounts,
} from "./store";

export interface OfflineStorageSnapshot {
  root: string;
  bodiesDb: CountBytes;
  attachments: BlobGroupStats;
  files: BlobGroupStats;
  blobs: CountBytes;
  modules: ModuleCounts;
  outboxDbBytes: number;
  totalBytes: number;
  quotaBytes: number;
  /** Negative while under quota. */
  overQuotaBytes: number;
}

interface OfflineInventory {
  root: string;
  bodies_db_bytes: number;
  outbox_db_bytes: number;
  total_bytes: number;
}

const MIB = 1024 * 1024;

/** Statistics fall back to zeros; an inventory that fails fails the snapshot. */
export async function inventorySnapshot(): Promise<OfflineStorageSnapshot> {
  const zeros = { count: 0, bytes: 0 };
  const groupZeros = { ...zeros, uniqueBlobs: 0 };
  const [inventory, bodies, attachments, files, blobs, modules] = await Promise.all([
    invoke<OfflineInventory>("offline_inventory"),
    bodyStats().catch(() => zeros),
    attachmentStats().catch(() => groupZeros),
    fileStats().catch(() => groupZeros),
    blobStats().catch(() => zeros),
    moduleStats(),
  ]);
  const quotaBytes = config.storageQuotaMB * MIB;
  return {
    root: inventory.root,
    bodiesDb: { bytes: inventory.bodies_db_bytes, count: bodies.count },
    attachments,
    files,
    blobs,
    modules,
    outboxDbBytes: inventory.outbox_db_bytes,
    totalBytes: inventory.total_bytes,
    quotaBytes,
    overQuotaBytes: inventory.total_bytes - quotaBytes,
  };
}
