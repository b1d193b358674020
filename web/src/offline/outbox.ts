// Stand-in until the outbox client lands: its counters, which the status
// centre shows.
import { computed, reactive } from "vue";

export const counts = reactive({ pending: 0, inflight: 0, failed: 0, conflict: 0, done: 0 });

export const queueLength = computed(
  () => counts.pending + counts.inflight + counts.failed + counts.conflict,
);
