// The start without the server: when the stored server does not answer, the
// program opens from the offline store for the last user and signs in later,
// once the server is back.
import { getStoredCredentials, getStoredLogin } from "../core/credentials";
import { isShellApp, shellInvoke } from "../core/desktopBridge";
import {
  getDesktopCachedEmailCount,
  getDesktopCachedEmails,
  initDesktopCache,
  isDesktopCacheReady,
} from "../mail/cache/desktopCache";
import type { FolderTreeNode } from "../mail/api/folderTree";
import { config } from "./config";
import { markOffline, offlineMode } from "./gate";
import { seedModuleStores } from "./moduleSnapshots";
import { markUserPinned } from "./outbox";
import { installReconnectProbe, probeStatus } from "./reconnect";
import { getLastFolder, getMailboxSnapshot, LAST_USER_KEY, snapshotMailboxes } from "./snapshots";
import { rebuildTreeFromCache } from "./treeRebuild";

const PROBE_DEADLINE_MS = 2_000;
const TAB_USER_KEY = "norva-wopi-u";

/** Whether the server cannot be reached, as far as a start can tell. */
async function serverUnreachable(): Promise<boolean> {
  const server = getStoredLogin()?.server;
  if (!server) return typeof navigator !== "undefined" && navigator.onLine === false;
  if (!isShellApp()) return false;
  const status = await probeStatus(server, PROBE_DEADLINE_MS);
  return status === null || status < 200 || status > 599;
}

function lastUser(): string | null {
  return sessionStorage.getItem(TAB_USER_KEY) || localStorage.getItem(LAST_USER_KEY) || null;
}

async function pinUser(user: string): Promise<void> {
  try {
    await shellInvoke("offline_set_current_user", { username: user });
    markUserPinned();
  } catch (err) {
    console.warn("[offline] boot: pinning the offline user failed:", err);
  }
}

async function mailboxTree(user: string, inShell: boolean): Promise<FolderTreeNode[]> {
  const saved = getMailboxSnapshot(user);
  if (saved && saved.length > 0) return saved;
  const rebuilt = await rebuildTreeFromCache(user, inShell, getDesktopCachedEmailCount);
  if (rebuilt.length > 0) snapshotMailboxes(user, rebuilt);
  return rebuilt;
}

async function seedMailStore(user: string, tree: FolderTreeNode[]): Promise<void> {
  try {
    const { fromCached, useMailStore } = await import("../mail/store");
    const mail = useMailStore();
    const folder = getLastFolder(user) ?? "INBOX";
    mail.mailboxes = tree;
    mail.currentFolder = folder;
    mail.emails = getDesktopCachedEmails(folder).map((row) => fromCached(row, folder));
    // The list shows at once; the stored bodies follow.
    mail
      .hydrateOvkBodiesFromCache(folder)
      .catch((err: unknown) => console.warn("[offline] boot: stored bodies not read:", err));
  } catch (err) {
    console.warn("[offline] boot: seeding the mail store failed:", err);
  }
}

async function openMailView(): Promise<void> {
  const { default: router } = await import("../app/router");
  try {
    await router.push({ name: "mail" });
  } catch {
    await router.push("/").catch(() => undefined);
  }
}

async function installProbe(): Promise<void> {
  const { useAuthStore } = await import("../app/auth/store");
  const auth = useAuthStore();
  installReconnectProbe({
    credentials: getStoredCredentials,
    login: (server, username, password) => auth.login(server, username, password),
    loginRunning: () => auth.loading,
  });
}

/**
 * Opens the program from the offline store when the server cannot be
 * reached (or at once with `force`); true when it now runs offline.
 */
export async function tryOfflineBoot(options: { force?: boolean } = {}): Promise<boolean> {
  if (!config.enabled) return false;
  if (!options.force && !(await serverUnreachable())) return false;
  const user = lastUser();
  if (!user) return false;
  if (!isDesktopCacheReady() && !(await initDesktopCache(user))) return false;

  const inShell = isShellApp();
  if (inShell) await pinUser(user);
  const tree = await mailboxTree(user, inShell);
  if (tree.length === 0) return false;

  await seedMailStore(user, tree);
  void seedModuleStores();
  markOffline("cold-start with no network — offline boot");
  offlineMode.value = true;
  await openMailView();
  await installProbe();
  console.info(`[offline] boot: opened offline for ${user}`);
  return true;
}
