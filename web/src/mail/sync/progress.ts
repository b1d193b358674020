// The progress record the settings view shows, and the cancel and pause
// requests of the running synchronisation.
import { reactive, readonly } from "vue";

export type SyncStatus = "idle" | "syncing" | "paused" | "complete" | "error";

export interface SyncProgress {
  status: SyncStatus;
  currentFolder: string;
  totalFolders: number;
  completedFolders: number;
  currentFolderEmails: number;
  currentFolderTotal: number;
  totalEmails: number;
  completedEmails: number;
  bytesDownloaded: number;
  error: string;
  startedAt: number;
  estimatedTimeRemaining: number;
}

export const CANCELLED = "Sync cancelled by user";
const PAUSE_STEP_MS = 500;

const idle = (): SyncProgress => ({
  status: "idle",
  currentFolder: "",
  totalFolders: 0,
  completedFolders: 0,
  currentFolderEmails: 0,
  currentFolderTotal: 0,
  totalEmails: 0,
  completedEmails: 0,
  bytesDownloaded: 0,
  error: "",
  startedAt: 0,
  estimatedTimeRemaining: 0,
});

/** Writable inside the sync modules only; others get the read-only view. */
export const progress = reactive<SyncProgress>(idle());
const view = readonly(progress);

const flags = { cancel: false, pause: false };

export function useSyncProgress(): Readonly<SyncProgress> {
  return view;
}

export function resetSyncProgress(): void {
  endRun();
  Object.assign(progress, idle());
}

/** A finished run's cancel or pause must not stop the next folder sync. */
export function endRun(): void {
  flags.cancel = false;
  flags.pause = false;
}

/** Starts a run: clears earlier cancel and pause requests and the counters. */
export function beginRun(patch: Partial<SyncProgress>): void {
  flags.cancel = false;
  flags.pause = false;
  Object.assign(progress, idle(), { status: "syncing", startedAt: Date.now() }, patch);
}

export function isCancelRequested(): boolean {
  return flags.cancel;
}

export function pauseSync(): void {
  if (progress.status === "syncing") flags.pause = true;
}

export function resumeSync(): void {
  if (progress.status !== "paused") return;
  flags.pause = false;
  progress.status = "syncing";
}

export function cancelSync(): void {
  if (progress.status !== "syncing" && progress.status !== "paused") return;
  flags.cancel = true;
  flags.pause = false;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Throws the cancel error when one was requested; waits out a pause. */
export async function checkpoint(): Promise<void> {
  if (flags.cancel) throw new Error(CANCELLED);
  while (flags.pause) {
    progress.status = "paused";
    await sleep(PAUSE_STEP_MS);
    if (flags.cancel) throw new Error(CANCELLED);
  }
}

/** Counts a step of the current folder and re-estimates the time left. */
export function noteProgress(folderCount: number, added: number): void {
  progress.currentFolderEmails = folderCount;
  progress.completedEmails += added;
  const { startedAt, totalEmails, completedEmails } = progress;
  if (startedAt > 0 && totalEmails > 0 && completedEmails > 0) {
    const elapsed = Date.now() - startedAt;
    const fraction = Math.min(1, completedEmails / totalEmails);
    progress.estimatedTimeRemaining = Math.max(0, Math.round(elapsed / fraction - elapsed));
  }
}
