// The logout clean-up registry: every module that keeps per-user state
// registers the function that forgets it, and logout runs them all without
// knowing the modules.

export type CleanupFn = () => void | Promise<void>;

const entries: Array<{ name: string; fn: CleanupFn }> = [];

/** Registers a clean-up; a name registered again keeps its place with the new function. */
export function registerCleanup(name: string, fn: CleanupFn): void {
  const existing = entries.find((entry) => entry.name === name);
  if (existing) existing.fn = fn;
  else entries.push({ name, fn });
}

/** Runs every clean-up in registration order; a failing one does not stop the rest. */
export async function runCleanups(): Promise<void> {
  for (const { name, fn } of entries.slice()) {
    try {
      await fn();
    } catch (err) {
      console.error("[Cleanup] Error in " + name + ":", err);
    }
  }
}

/** The registered names in order. */
export function cleanupNames(): string[] {
  return entries.map((entry) => entry.name);
}

const beforeSignOut = new Map<string, CleanupFn>();

/**
 * Registers work that needs the session still open at sign-out; it runs
 * before the server is told goodbye. Answers the function that takes it back.
 */
export function registerBeforeSignOut(name: string, fn: CleanupFn): () => void {
  beforeSignOut.set(name, fn);
  return () => {
    if (beforeSignOut.get(name) === fn) beforeSignOut.delete(name);
  };
}

/** Runs and forgets the sign-out work; a failing one does not stop the rest. */
export async function runBeforeSignOut(): Promise<void> {
  const pending = [...beforeSignOut];
  beforeSignOut.clear();
  for (const [name, fn] of pending) {
    try {
      await fn();
    } catch (err) {
      console.error("[Cleanup] Error before sign-out in " + name + ":", err);
    }
  }
}
