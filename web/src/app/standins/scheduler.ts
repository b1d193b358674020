// Stand-in for the offline prefetch scheduler, its quota manager and the
// attachment text extraction loop until they land: the names the offline
// start and the status bar call, doing nothing.
import { reactive } from "vue";

/** Body downloads waiting and running, and today's totals. */
export const stats = reactive({ pending: 0, inflight: 0, doneToday: 0, failedToday: 0 });

export function pause(reason: string): void {
  void reason;
}

export function resume(reason: string): void {
  void reason;
}

export function startScheduler(): void {}
export function stopScheduler(): void {}

export async function computeBackfillPlan(): Promise<{ enqueued: number; scanned: number }> {
  return { enqueued: 0, scanned: 0 };
}

export async function computeFilesPlan(): Promise<{ enqueued: number }> {
  return { enqueued: 0 };
}

export function scheduleModuleFullSync(module: string): void {
  void module;
}

export function scheduleActiveCalendarPrefetch(): void {}

/** Queues the bodies of newly arrived mail; returns the uninstall function. */
export function installArrivalTrigger(): () => void {
  return () => {};
}

/** Re-plans the backfill after cache and mailbox changes; returns the uninstall function. */
export function installReplanTrigger(): () => void {
  return () => {};
}

export function startQuotaManager(): void {}
export function stopQuotaManager(): void {}

export function startExtractorLoop(): void {}
export function stopExtractorLoop(): void {}
