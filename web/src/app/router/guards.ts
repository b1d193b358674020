// The two guards every navigation passes: the sign-in guard keeps module
// views behind a session (or the offline mode), the scheduler guard holds
// the offline prefetch back while the user moves between views.
import type { Router } from "vue-router";
import { useAuthStore } from "../auth/store";
import { offlineMode } from "../../offline/gate";

export function installSignInGuard(router: Router): void {
  router.beforeEach((to) => {
    const allowed = useAuthStore().isLoggedIn || offlineMode.value;
    if (to.meta.requiresAuth && !allowed) {
      return { name: "login", query: { redirect: to.fullPath } };
    }
    if (to.name === "login" && allowed) return { name: "mail" };
    return true;
  });
}

export interface PrefetchScheduler {
  pause?: (reason: string) => void;
  resume?: (reason: string) => void;
}

const SETTLE_MS = 3000;

function quietly(call: (() => void) | undefined): void {
  try {
    call?.();
  } catch {
    // the scheduler's trouble is not the navigation's
  }
}

/** Loads the scheduler and adds its guard; without the scheduler, no guard. */
export async function installSchedulerGuard(
  router: Router,
  load: () => Promise<PrefetchScheduler>,
): Promise<void> {
  let scheduler: PrefetchScheduler;
  try {
    scheduler = await load();
  } catch {
    return;
  }
  let settle: ReturnType<typeof setTimeout> | null = null;
  router.beforeEach(() => {
    quietly(() => scheduler.pause?.("route change"));
    if (settle) clearTimeout(settle);
    settle = setTimeout(() => {
      settle = null;
      quietly(() => scheduler.resume?.("route settled"));
    }, SETTLE_MS);
    return true;
  });
}
