// Attaches the journaling observers while offline mode is on and detaches
// them when it is turned off, without a reload.
import { useMailStore } from "../mail/store";
import { config, onConfigChange } from "./config";
import { attachMailObserver } from "./mailObserver";
import { attachModuleObserver, MODULE_OBSERVERS } from "./moduleObservers";

// Unhook functions by observer name, in the order they were attached.
const attached = new Map<string, () => void>();
let attaching: Promise<void> | null = null;

async function attachAll(): Promise<void> {
  if (!attached.has("mail")) {
    try {
      const detach = attachMailObserver(useMailStore());
      if (detach) attached.set("mail", detach);
    } catch (err) {
      console.warn("[offline] mailObserver: mail store not available:", err);
    }
  }
  for (const observer of MODULE_OBSERVERS) {
    if (attached.has(observer.logName)) continue;
    const detach = await attachModuleObserver(observer);
    // Turned off while the store was loading.
    if (detach && !config.enabled) detach();
    else if (detach) attached.set(observer.logName, detach);
  }
}

export async function initObservers(): Promise<void> {
  if (!config.enabled) return;
  attaching ??= attachAll().finally(() => (attaching = null));
  await attaching;
}

export function teardownObservers(): void {
  for (const detach of [...attached.values()].reverse()) detach();
  attached.clear();
}

export const observersAttached = (): boolean => attached.size > 0;

onConfigChange((current) => {
  if (current.enabled && attached.size === 0) void initObservers();
  else if (!current.enabled && attached.size > 0) teardownObservers();
});
