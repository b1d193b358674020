// The boot trace: named phases with their time since the module started,
// on the global object so that later phases (and the tests) can reach it.
import { provideClientServices } from "../../core/services";

export interface BootRecord {
  name: string;
  t: number;
}

declare global {
  interface Window {
    __boot?: (name: string) => void;
    __bootSummary?: () => BootRecord[];
  }
}

/** Starts the trace now and hands its recorder to the client core. */
export function startBootTrace(target: Window = window): (name: string) => void {
  const zero = performance.now();
  const records: BootRecord[] = [];
  const boot = (name: string): void => {
    const t = Math.round(performance.now() - zero);
    records.push({ name, t });
    console.info(`[BOOT-TRACE] +${t}ms ${name}`);
  };
  target.__boot = boot;
  target.__bootSummary = () => records.map((r) => ({ ...r }));
  provideClientServices({ bootTrace: boot });
  return boot;
}
