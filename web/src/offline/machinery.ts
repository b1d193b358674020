// The background work that offline mode starts and stops, gathered for its
// switch: the prefetch queue, the backfill planning and its triggers, the
// quota manager and the text extraction loop.
export { startScheduler, stopScheduler } from "./scheduler";
export {
  computeBackfillPlan,
  computeFilesPlan,
  scheduleActiveCalendarPrefetch,
  scheduleModuleFullSync,
} from "./backfillPlan";
export { installPrefetchTriggers } from "./prefetchTriggers";
export { startQuotaManager, stopQuotaManager } from "./quota";
export { startExtractorLoop, stopExtractorLoop } from "./extractorLoop";
