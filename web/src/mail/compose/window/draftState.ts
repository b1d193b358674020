// A composer's draft: whether it changed since the last save, saving by hand
// and on the auto-save timer, and the status the footer shows.
import { ref } from "vue";
import { getErrorMessage } from "../../../core/errors";

export type DraftStatusValue = "idle" | "modified" | "saving" | "saved" | "error";

/** How long "saved" shows before the status falls back to idle. */
export const SAVED_SHOWN_MS = 3000;

export interface DraftTrackerOptions {
  /** The content as compared between saves. */
  snapshot: () => string;
  /** Whether a stored draft exists already. */
  hasDraft: () => boolean;
  /** Stores the draft; null when the server did not take it. */
  save: () => Promise<unknown>;
  /** Auto-save period in seconds; 0 or less switches it off. */
  periodSeconds: number;
  now?: () => number;
}

export function createDraftTracker(options: DraftTrackerOptions) {
  const now = options.now ?? Date.now;
  const status = ref<DraftStatusValue>("idle");
  const lastSaved = ref<number | null>(null);
  const error = ref("");
  let saved = "";
  let savedTimer: ReturnType<typeof setTimeout> | undefined;
  let autoTimer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;

  const changed = () => options.snapshot() !== saved;

  /** Takes the current content as the saved state. */
  function markClean(): void {
    saved = options.snapshot();
  }

  /** Called on every change: "modified" once the content differs. */
  function noteChange(): void {
    if (status.value !== "saving" && changed()) status.value = "modified";
  }

  async function save(): Promise<void> {
    if (status.value === "saving") return;
    if (!changed() && options.hasDraft()) return;
    const taken = options.snapshot();
    status.value = "saving";
    error.value = "";
    try {
      const result = await options.save();
      if (result === null) throw new Error("Failed to save draft");
      saved = taken;
      lastSaved.value = now();
      status.value = changed() ? "modified" : "saved";
      clearTimeout(savedTimer);
      savedTimer = setTimeout(() => {
        if (status.value === "saved") status.value = "idle";
      }, SAVED_SHOWN_MS);
    } catch (err) {
      status.value = "error";
      error.value = getErrorMessage(err, "Save failed") || "Save failed";
    }
  }

  function schedule(): void {
    if (stopped || options.periodSeconds <= 0) return;
    autoTimer = setTimeout(() => {
      void (changed() ? save() : Promise.resolve()).then(schedule);
    }, options.periodSeconds * 1000);
  }

  /** Takes the starting snapshot and starts the auto-save timer. */
  function start(): void {
    markClean();
    schedule();
  }

  function stop(): void {
    stopped = true;
    clearTimeout(autoTimer);
    clearTimeout(savedTimer);
  }

  return { status, lastSaved, error, save, noteChange, start, stop };
}

export type DraftTracker = ReturnType<typeof createDraftTracker>;
