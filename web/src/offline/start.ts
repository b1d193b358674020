// Brings the offline mode's background work up while it is switched on and
// down when it is switched off, without a restart: the native store, the
// observers, the snapshots, the scheduler, the quota manager, the replay and
// extraction loops and the backfill planning.
import { getActivePinia } from "pinia";
import { isDesktopMode } from "../core/desktopBridge";
import { installPrefsSnapshotter } from "../core/prefs";
import { getDesktopCacheStats, isDesktopCacheReady } from "../mail/cache/desktopCache";
import { getCachedEmailCount, getSyncedFolders, isCacheReady } from "../mail/cache/mailCache";
import { config, onConfigChange } from "./config";
import { isImapFolder } from "./folderKeys";
import { connectionState, installGateListeners, offlineMode } from "./gate";
import { runFolderResetOnce } from "./folderReset";
import { installModuleSnapshotters, seedModuleStores } from "./moduleSnapshots";
import { initObservers, teardownObservers } from "./observers";
import * as machinery from "./machinery";
import { isUserPinned, refreshCounts } from "./outbox";
import { startReplayLoop, stopReplayLoop } from "./replay";
import { installMailboxSnapshotter, storeSources } from "./snapshots";
import { bodySearchBackfill, invoke, isShellRuntime } from "./store";
import { waitFor } from "./waitFor";

const BOOT_MODE_KEY = "norva-offline-boot-mode";
const PINIA_WAIT_MS = 30_000;
const INDEX_WAIT_MS = 60_000;
const CHECK_MS = 200;

let running = false;
// A start's number: background stages of an earlier start stop at their next step.
let run = 0;
const undo: Array<() => void> = [];

const current = (started: number) => running && started === run;

/** Runs one step, logging its failure under `label` so the others still run. */
async function step(label: string, work: () => unknown): Promise<void> {
  try {
    await work();
  } catch (err) {
    console.error(`[offline] ${label}`, err);
  }
}

async function stageTwo(started: number): Promise<void> {
  if (!(await waitFor(() => !!getActivePinia(), PINIA_WAIT_MS, CHECK_MS))) {
    console.warn("offline: Pinia never came up — observers skipped");
    return;
  }
  if (!current(started)) return;
  const [{ useMailStore }, { useAuthStore }] = await Promise.all([
    import("../mail/store"),
    import("../app/auth/store"),
  ]);
  const auth = useAuthStore();
  await step("stage2 error:", initObservers);
  await step("stage2 error:", () =>
    undo.push(installMailboxSnapshotter(storeSources(useMailStore(), auth))),
  );
  await step("stage2 error:", async () => undo.push(await installModuleSnapshotters()));
  await step("stage2 error:", seedModuleStores);
  const signedIn = () => {
    offlineMode.value = false;
    installPrefsSnapshotter();
  };
  if (auth.session) signedIn();
  undo.push(
    auth.$subscribe(() => {
      if (auth.session) signedIn();
    }),
  );
}

async function indexPopulated(): Promise<boolean> {
  if (isDesktopMode()) return isDesktopCacheReady() && getDesktopCacheStats().emailCount > 0;
  if (!isCacheReady()) return false;
  for (const folder of await getSyncedFolders()) {
    if (isImapFolder(folder) || folder.startsWith("~")) continue;
    if ((await getCachedEmailCount(folder)) > 0) return true;
  }
  return false;
}

async function plan(): Promise<void> {
  await step("mail backfill plan failed:", machinery.computeBackfillPlan);
  if (localStorage.getItem("norva-prefetch-files") === "1") {
    await step("stage3 error:", machinery.computeFilesPlan);
  } else {
    console.log("offline: file prefetch disabled (OVK Drive handles files)");
  }
  for (const module of ["contacts", "notes", "tasks"]) {
    await step("stage3 error:", () => machinery.scheduleModuleFullSync(module));
  }
  await step("stage3 error:", machinery.scheduleActiveCalendarPrefetch);
  await step("stage3 error:", () => machinery.scheduleModuleFullSync("calendar"));
  await step("stage3 error:", async () => {
    const indexed = await bodySearchBackfill();
    if (indexed > 0) console.log(`offline: body search backfill indexed ${indexed} rows`);
  });
}

async function stageThree(started: number): Promise<void> {
  await step("stage3 error:", machinery.startScheduler);
  await step("stage3 error:", machinery.startQuotaManager);
  await step("stage3 error:", machinery.startExtractorLoop);
  await step("stage3 error:", startReplayLoop);
  const populated = await waitFor(indexPopulated, INDEX_WAIT_MS, CHECK_MS);
  if (!current(started)) return;
  if (populated) await plan();
  else
    console.log("offline: mail index not populated yet — planning waits for the next cache events");
  if (!current(started)) return;
  await step("stage3 error:", async () => {
    undo.push(await machinery.installPrefetchTriggers());
  });
}

async function start(): Promise<void> {
  if (running) return;
  if (!isShellRuntime()) {
    console.warn(
      "[offline] the desktop shell's run time is not available — offline mode is desktop-only and is not activated",
    );
    return;
  }
  running = true;
  const started = ++run;
  try {
    const root = await invoke<string>("offline_init");
    console.log("[offline] native storage at", root);
  } catch (err) {
    console.error("[offline] native storage init failed:", err);
    running = false;
    return;
  }
  if (!current(started)) return;
  if (isUserPinned()) await step("outbox counters:", refreshCounts);
  void step("folder reset failed:", async () => {
    const [{ useMailStore }, { useAuthStore }] = await Promise.all([
      import("../mail/store"),
      import("../app/auth/store"),
    ]);
    if (!getActivePinia()) await waitFor(() => !!getActivePinia(), PINIA_WAIT_MS, CHECK_MS);
    const auth = useAuthStore();
    const mail = useMailStore();
    await runFolderResetOnce({ hasSession: () => !!auth.session, tree: () => mail.mailboxes });
  });
  void stageTwo(started).catch((err: unknown) => console.error("[offline] stage2 error:", err));
  void stageThree(started).catch((err: unknown) => console.error("[offline] stage3 error:", err));
  console.log(`offline: started · state=${connectionState.value}`);
}

function stop(): void {
  running = false;
  stopReplayLoop();
  machinery.stopScheduler();
  machinery.stopExtractorLoop();
  machinery.stopQuotaManager();
  teardownObservers();
  for (const uninstall of undo.splice(0).reverse()) uninstall();
  console.log("offline: stopped");
}

/** Whether the background work runs now. */
export const isOfflineRunning = (): boolean => running;

let initialised = false;

/** Called once by the boot: follows the offline switch from now on. */
export async function initOffline(): Promise<void> {
  localStorage.removeItem(BOOT_MODE_KEY);
  if (!initialised) {
    initialised = true;
    onConfigChange((current) => {
      if (current.enabled && !running) void start();
      else if (!current.enabled && running) stop();
    });
  }
  installGateListeners();
  if (config.enabled) await start();
  else console.log("offline: start waits until offline mode is switched on");
}
