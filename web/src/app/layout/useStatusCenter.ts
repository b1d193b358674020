// The status centre: synchronisation, prefetch, outbox and connection turned
// into one state with its label, detail, colour and list of running tasks.
// One centre serves every status bar of the page.
import { computed, effectScope, ref, watch, type ComputedRef, type Ref } from "vue";
import { t } from "../i18n";
import { useMailStore } from "../../mail/store";
import { enrichBusy } from "../../mail/enrichment";
import { connectionState, lastReason, offlineMode, type ConnectionState } from "../../offline/gate";
import { counts } from "../../offline/outbox";
import { pause, resume, stats } from "../../offline/scheduler";

export type StatusState = "error" | "offline" | "degraded" | "idle" | "working";

export interface StatusTask {
  id: string;
  kind: "sync" | "prefetch" | "outbox" | "enrich";
  label: string;
  count?: number;
  /** Percent; unset runs the bar indeterminate. */
  progress?: number;
  canPause?: boolean;
}

/** What the centre reads; every getter is read inside a computed, so reactive sources are followed. */
export interface StatusSources {
  syncStatus(): string;
  mailboxName(): string | undefined;
  currentFolder(): string | undefined;
  enrichBusy(): boolean;
  prefetch(): { pending: number; inflight: number };
  outbox(): { pending: number; inflight: number; failed: number; conflict: number };
  connectionState(): ConnectionState;
  lastReason(): string | null;
  offlineMode(): boolean;
  pause(reason: string): void;
  resume(reason: string): void;
}

export interface StatusCenter {
  state: ComputedRef<StatusState>;
  label: ComputedRef<string>;
  detail: ComputedRef<string>;
  color: ComputedRef<string>;
  idleVisible: Ref<boolean>;
  tasks: ComputedRef<StatusTask[]>;
  isPaused: Ref<boolean>;
  pauseAll(): void;
  resumeAll(): void;
  connectionState: ComputedRef<ConnectionState>;
  queueLength: ComputedRef<number>;
  offlineModeEnabled: ComputedRef<boolean>;
}

const SETTLE_MS = 500;
const IDLE_VISIBLE_MS = 4000;
const PREFETCH_WAITING_ABOVE = 100;

export const STATE_COLORS: Record<StatusState, string> = {
  error: "#dc2626",
  offline: "#64748b",
  degraded: "#f59e0b",
  working: "#3b82f6",
  idle: "#10b981",
};

export function createStatusCenter(sources: StatusSources): StatusCenter {
  const idleSettled = ref(true);
  const idleVisible = ref(true);
  const paused = ref(false);
  let settleTimer: ReturnType<typeof setTimeout> | null = null;
  let idleTimer: ReturnType<typeof setTimeout> | null = null;

  // Detached: the centre outlives the status bar that first asked for it.
  const scope = effectScope(true);
  const center = scope.run(() => {
    const syncing = computed(() => sources.syncStatus() === "syncing");
    const prefetchTotal = computed(() => {
      const { pending, inflight } = sources.prefetch();
      return pending + inflight;
    });
    const queueLength = computed(() => {
      const { pending, inflight, failed, conflict } = sources.outbox();
      return pending + inflight + failed + conflict;
    });
    const busy = computed(
      () =>
        syncing.value ||
        sources.enrichBusy() ||
        prefetchTotal.value > 0 ||
        sources.outbox().inflight > 0,
    );

    watch(
      busy,
      (isBusy) => {
        if (settleTimer !== null) clearTimeout(settleTimer);
        settleTimer = null;
        if (isBusy) {
          idleSettled.value = false;
          return;
        }
        settleTimer = setTimeout(() => {
          settleTimer = null;
          idleSettled.value = true;
        }, SETTLE_MS);
      },
      { flush: "sync" },
    );

    const connectionState = computed(() => sources.connectionState());
    const state = computed<StatusState>(() => {
      if (sources.syncStatus() === "error") return "error";
      if (connectionState.value === "offline") return "offline";
      if (connectionState.value === "degraded") return "degraded";
      return idleSettled.value ? "idle" : "working";
    });

    watch(
      state,
      (now, before) => {
        idleVisible.value = true;
        if (idleTimer !== null) clearTimeout(idleTimer);
        idleTimer = null;
        if (now === "idle" && before !== "idle") {
          idleTimer = setTimeout(() => {
            idleTimer = null;
            idleVisible.value = false;
          }, IDLE_VISIBLE_MS);
        }
      },
      { immediate: true, flush: "sync" },
    );

    const label = computed(() => {
      const queue = queueLength.value;
      switch (state.value) {
        case "error":
          return t("status.syncFailed");
        case "offline":
          return queue > 0 ? t("status.offlinePending", queue) : t("status.offline");
        case "degraded":
          return queue > 0 ? t("status.reconnectingPending", queue) : t("status.reconnecting");
        case "idle":
          return t("status.allCaughtUp");
        default: {
          const outboxInflight = sources.outbox().inflight;
          if (outboxInflight > 0) return t("status.uploading", outboxInflight);
          if (prefetchTotal.value > 0) return t("status.downloading", prefetchTotal.value);
          if (syncing.value) {
            const folder = sources.mailboxName() || sources.currentFolder() || "INBOX";
            return t("status.syncingFolder", folder);
          }
          if (sources.enrichBusy()) return t("status.indexing");
          return t("status.working");
        }
      }
    });

    const detail = computed(() => {
      const parts = [label.value];
      const reason = sources.lastReason();
      if (reason) parts.push(reason);
      const pending = sources.prefetch().pending;
      if (state.value === "working" && pending > PREFETCH_WAITING_ABOVE) {
        parts.push(t("status.prefetchWaiting", pending));
      }
      return parts.join(" — ");
    });

    const tasks = computed(() => {
      const list: StatusTask[] = [];
      if (syncing.value) {
        list.push({ id: "mail-sync", kind: "sync", label: t("status.taskSyncingFolders") });
      }
      if (prefetchTotal.value > 0) {
        list.push({
          id: "prefetch",
          kind: "prefetch",
          label: t("status.taskDownloadingBodies"),
          count: prefetchTotal.value,
          canPause: !paused.value,
        });
      }
      const { pending, inflight, failed } = sources.outbox();
      if (inflight + pending + failed > 0) {
        list.push({
          id: "outbox",
          kind: "outbox",
          label: t(inflight > 0 ? "status.taskUploadingChanges" : "status.taskWaitingToUpload"),
          count: inflight + pending + failed,
        });
      }
      if (sources.enrichBusy()) {
        list.push({ id: "enrich", kind: "enrich", label: t("status.taskIndexingSearch") });
      }
      return list;
    });

    return {
      state,
      label,
      detail,
      color: computed(() => STATE_COLORS[state.value]),
      tasks,
      connectionState,
      queueLength,
      offlineModeEnabled: computed(() => sources.offlineMode()),
    };
  })!;

  function pauseAll(): void {
    if (paused.value) return;
    paused.value = true;
    try {
      sources.pause("status-center-user-pause");
    } catch {
      // the scheduler keeps its own state
    }
  }

  function resumeAll(): void {
    if (!paused.value) return;
    paused.value = false;
    try {
      sources.resume("status-center-user-resume");
    } catch {
      // the scheduler keeps its own state
    }
  }

  return { ...center, idleVisible, isPaused: paused, pauseAll, resumeAll };
}

let shared: StatusCenter | null = null;

/** The page's status centre over the live stores. */
export function useStatusCenter(): StatusCenter {
  if (shared) return shared;
  const mail = useMailStore();
  shared = createStatusCenter({
    syncStatus: () => mail.syncStatus,
    mailboxName: () => mail.currentMailbox?.name,
    currentFolder: () => mail.currentFolder,
    enrichBusy: () => enrichBusy.value,
    prefetch: () => stats,
    outbox: () => counts,
    connectionState: () => connectionState.value,
    lastReason: () => lastReason.value,
    offlineMode: () => offlineMode.value,
    pause,
    resume,
  });
  return shared;
}
