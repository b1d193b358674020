// Keeps the offline store within the user's quota by evicting the least
// recently read message bodies; attachments and files are never evicted.
import { config, logIfVerbose } from "./config";
import { inventorySnapshot } from "./inventory";
import { whenUserPinned } from "./outbox";
import { bodyEvictLRU, bodyStats } from "./store";

const SWEEP_INTERVAL_MS = 300_000;
const BUMP_DELAY_MS = 2_000;

let interval: ReturnType<typeof setInterval> | null = null;
let bumped: ReturnType<typeof setTimeout> | null = null;

/** One comparison with the quota; answers the bytes freed. */
export async function sweepOnce(): Promise<number> {
  await whenUserPinned();
  const snapshot = await inventorySnapshot();
  const over = snapshot.overQuotaBytes;
  if (over <= 0) return 0;
  // When bodies alone cannot bring the store under quota, wiping them all
  // would gain nothing: they stay.
  const bodies = await bodyStats();
  if (over > bodies.bytes) {
    console.warn(
      `[offline] quotaManager: over quota by ${over} bytes, more than the ${bodies.bytes} ` +
        "bytes of stored bodies — attachments and files exceed the quota; bodies kept",
    );
    return 0;
  }
  logIfVerbose(`quotaManager: over quota by ${over} bytes — evicting bodies`);
  const freed = await bodyEvictLRU(over);
  logIfVerbose(`quotaManager: freed ${freed} bytes via bodies LRU`);
  return freed;
}

function sweepLogged(): void {
  sweepOnce().catch((err: unknown) => console.warn("[offline] quota sweep failed:", err));
}

export function startQuotaManager(): void {
  if (interval || !config.enabled) return;
  interval = setInterval(sweepLogged, SWEEP_INTERVAL_MS);
  sweepLogged();
}

export function stopQuotaManager(): void {
  if (interval) clearInterval(interval);
  if (bumped) clearTimeout(bumped);
  interval = null;
  bumped = null;
}

/** One extra sweep 2 s after a store, shared by every store in between. */
export function bumpQuotaCheck(): void {
  if (!interval || bumped) return;
  bumped = setTimeout(() => {
    bumped = null;
    sweepOnce().catch(() => undefined);
  }, BUMP_DELAY_MS);
}
