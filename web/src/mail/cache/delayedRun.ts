// A run some time after the first request; requests while it waits add nothing.
export interface DelayedRun {
  schedule(): void;
  cancel(): void;
}

export function delayedRun(delayMs: number, run: () => unknown): DelayedRun {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    schedule() {
      if (timer !== null) return;
      timer = setTimeout(() => {
        timer = null;
        void run();
      }, delayMs);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
