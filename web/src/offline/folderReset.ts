// The one-time reset of the folders' sync state after the server upgrade:
// every server folder syncs once in full, and the engine caches start empty.
import { isDesktopMode } from "../core/desktopBridge";
import type { FolderTreeNode } from "../mail/api/folderTree";
import { clearDesktopFolderCache } from "../mail/cache/desktopCache";
import { getFolderMeta, setFolderMeta } from "../mail/cache/mailCache";
import { isImapFolder } from "./folderKeys";
import { waitFor } from "./waitFor";

export const RESET_MARKER_KEY = "norva-offline-sync-reset-version";
export const RESET_VERSION = "2026-08-23-server-upgrade-sync-reset-v2-wipe-wasm";

const SESSION_WAIT_MS = 60_000;
const TREE_WAIT_MS = 20_000;
const CHECK_MS = 200;

export interface ResetSources {
  hasSession: () => boolean;
  tree: () => readonly FolderTreeNode[];
}

function paths(nodes: readonly FolderTreeNode[], out: string[] = []): string[] {
  for (const node of nodes) {
    if (node.path) out.push(node.path);
    if (node.children?.length) paths(node.children, out);
  }
  return out;
}

/** Runs the reset unless it ran before; without a session it waits for the next start. */
export async function runFolderResetOnce(sources: ResetSources): Promise<void> {
  if (localStorage.getItem(RESET_MARKER_KEY) === RESET_VERSION) return;
  const plannedAt = Date.now();
  if (!(await waitFor(sources.hasSession, SESSION_WAIT_MS, CHECK_MS))) return;
  await waitFor(() => sources.tree().length > 0, TREE_WAIT_MS, CHECK_MS);
  const folders = paths(sources.tree());
  let reset = 0;
  let cleared = 0;
  for (const folder of folders) {
    const meta = isImapFolder(folder) ? null : await getFolderMeta(folder);
    // Synced with this server while the reset waited: nothing old to drop.
    if (meta && meta.lastSync >= plannedAt) continue;
    if (meta && meta.syncID !== "0") {
      const { uidValidity, messageCount, clientID } = meta;
      await setFolderMeta(folder, {
        uidValidity,
        messageCount,
        clientID,
        syncID: "0",
        lastSync: 0,
      });
      reset += 1;
    }
    if (isDesktopMode()) {
      clearDesktopFolderCache(folder);
      cleared += 1;
    }
  }
  localStorage.setItem(RESET_MARKER_KEY, RESET_VERSION);
  console.log(
    `[offline] one-shot syncID reset: ${reset}/${folders.length} folders reset, ${cleared} WASM caches wiped (server-upgrade migration ${RESET_VERSION})`,
  );
}
