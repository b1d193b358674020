// Stand-in for the offline prefetch scheduler until it lands.
import { reactive } from "vue";

/** Body downloads waiting and running, and today's totals. */
export const stats = reactive({ pending: 0, inflight: 0, doneToday: 0, failedToday: 0 });

export function pause(reason: string): void {
  void reason;
}

export function resume(reason: string): void {
  void reason;
}
