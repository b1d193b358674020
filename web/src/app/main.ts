// The application module: the synchronous preparation in its fixed order,
// then the boot.
import { loadAllTranslations } from "./i18n";
import router, { installSchedulerGuard } from "./router";
import { boot } from "./boot/boot";
import { startBootTrace } from "./boot/bootTrace";
import {
  ensureModalRoot,
  followBrowserConnectivity,
  installContextClickGuard,
  isMac,
} from "./boot/prepare";
import { showStartFailure } from "./boot/startFailure";
import { browserOffline } from "./standins/mailCache";
import { initOffline } from "../offline/start";
import "../files/filesIndex";
import "../mail/cache";
import "../mail/sync";
import "../offline/outbox";
import "../style.css";

loadAllTranslations();
ensureModalRoot();
if (isMac()) installContextClickGuard();
followBrowserConnectivity(browserOffline);
initOffline().catch((err: unknown) => console.error("[Main] initOfflineMode failed:", err));
const trace = startBootTrace();
boot(trace).catch(() => showStartFailure());
void installSchedulerGuard(router, () => import("../offline/scheduler"));
