// The two small concurrency guards of the mail store: one run of an async
// function at a time, and a list sync that stays quiet while the user's own
// bulk actions or a folder load are under way.

export interface AsyncGuardOptions {
  /** A call during a run waits for it and then runs. */
  wait?: boolean;
  /** A call during a run replaces the single queued call, run after the current one. */
  queue?: boolean;
  onDropped?: () => void;
  onStart?: () => void;
  onComplete?: () => void;
}

export interface AsyncGuard<A extends unknown[], R> {
  execute: (...args: A) => Promise<R | undefined>;
  isExecuting: () => boolean;
  cancel: () => void;
  waitForCompletion: () => Promise<void>;
  setTemporary: (on: boolean) => void;
  isTemporary: () => boolean;
}

interface Queued<A, R> {
  args: A;
  resolve: (value: R | undefined) => void;
}

export function createAsyncGuard<A extends unknown[], R>(
  fn: (...args: A) => Promise<R>,
  options: AsyncGuardOptions = {},
): AsyncGuard<A, R> {
  let current: Promise<R | undefined> | null = null;
  let queued: Queued<A, R> | null = null;
  let temporary = false;

  const settled = (p: Promise<unknown>) =>
    p.then(
      () => undefined,
      () => undefined,
    );

  function run(args: A): Promise<R | undefined> {
    options.onStart?.();
    const running = (async () => {
      try {
        return await fn(...args);
      } finally {
        options.onComplete?.();
      }
    })();
    const tracked = running.finally(() => {
      if (current === tracked) current = null;
      const next = queued;
      queued = null;
      // The queued call runs on the next turn, after the current run's callers resumed.
      if (next) setTimeout(() => void execute(...next.args).then(next.resolve), 0);
    });
    current = tracked;
    return tracked;
  }

  function drop(): Promise<undefined> {
    options.onDropped?.();
    return Promise.resolve(undefined);
  }

  function execute(...args: A): Promise<R | undefined> {
    if (temporary) return drop();
    if (!current) return run(args);
    if (options.wait) {
      const before = current;
      return settled(before).then(() => execute(...args));
    }
    if (options.queue) {
      queued?.resolve(undefined);
      return new Promise((resolve) => {
        queued = { args, resolve };
      });
    }
    return drop();
  }

  return {
    execute,
    isExecuting: () => current !== null,
    cancel: () => {
      queued?.resolve(undefined);
      queued = null;
    },
    waitForCompletion: async () => {
      while (current) await settled(current);
    },
    setTemporary: (on) => {
      temporary = on;
    },
    isTemporary: () => temporary,
  };
}

export interface SyncGuardOptions {
  threshold?: number;
  debounceMs?: number;
  onSkipped?: (reason: "syncing" | "all" | "temporary") => void;
}

export interface SyncGuard {
  notify: () => void;
  syncNow: () => Promise<void>;
  setAllOperation: (on: boolean) => void;
  setTemporary: (on: boolean) => void;
  isSyncing: () => boolean;
  getCount: () => number;
  resetCount: () => void;
}

export function createSyncGuard(
  sync: () => Promise<void>,
  { threshold = 300, debounceMs = 200, onSkipped }: SyncGuardOptions = {},
): SyncGuard {
  let count = 0;
  let syncing = false;
  let allOperation = false;
  let temporary = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function schedule(): void {
    cancelTimer();
    timer = setTimeout(() => {
      timer = null;
      void syncNow();
    }, debounceMs);
  }

  async function syncNow(): Promise<void> {
    cancelTimer();
    const reason = syncing ? "syncing" : allOperation ? "all" : temporary ? "temporary" : null;
    if (reason) {
      onSkipped?.(reason);
      return;
    }
    syncing = true;
    count = 0;
    try {
      await sync();
    } finally {
      syncing = false;
    }
  }

  function release(): void {
    if (!allOperation && !temporary && count > 0) schedule();
  }

  return {
    notify: () => {
      count += 1;
      if (syncing && count >= threshold) schedule();
    },
    syncNow,
    setAllOperation: (on) => {
      allOperation = on;
      if (!on) release();
    },
    setTemporary: (on) => {
      temporary = on;
      if (!on) release();
    },
    isSyncing: () => syncing,
    getCount: () => count,
    resetCount: () => {
      count = 0;
    },
  };
}
