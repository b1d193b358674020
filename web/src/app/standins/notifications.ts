// Stand-in for the notification handling and the notification-centre page
// until they land.
import type { Router } from "vue-router";

export { default as NotificationCenter } from "./NotificationCenter.vue";

export function initNotifications(router: Router): void {
  void router;
}
