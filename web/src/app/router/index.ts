// The one router of the front end, on the location hash so the page can be
// served from any path.
import { createRouter, createWebHashHistory, type Router, type RouterHistory } from "vue-router";
import { installSignInGuard } from "./guards";
import { routes } from "./routes";

export { installSchedulerGuard } from "./guards";

export function createAppRouter(history: RouterHistory = createWebHashHistory()): Router {
  const router = createRouter({ history, routes });
  installSignInGuard(router);
  return router;
}

const router = createAppRouter();
export default router;
