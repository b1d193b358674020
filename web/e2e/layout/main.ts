// The application as it boots, with hooks that let the browser test set what
// the status centre reads (the stores it follows are still stand-ins).
import "../../src/app/main";
import { usePreferences } from "../../src/app/preferences/usePreferences";
import { useRibbonStore } from "../../src/app/ribbon/store";
import { stats } from "../../src/offline/scheduler";
import { enrichBusy } from "../../src/mail/enrichment";
import { useComposeStore } from "../../src/mail/compose/store";
import { useMailStore, type MailSyncStatus } from "../../src/mail/store";
import { markOffline, markOnline } from "../../src/offline/gate";
import { counts } from "../../src/offline/outbox";

const hooks = {
  ribbon(hidden: string[]) {
    useRibbonStore().setHiddenButtons(hidden);
  },
  work(
    sync: MailSyncStatus,
    prefetch: { pending: number; inflight: number },
    outbox: Partial<typeof counts>,
  ) {
    useMailStore().syncStatus = sync;
    Object.assign(stats, prefetch);
    Object.assign(counts, { pending: 0, inflight: 0, failed: 0, conflict: 0 }, outbox);
  },
  /** A second composer, as a reply would open it over the first. */
  compose() {
    useComposeStore().openComposer();
  },
  theme(value: string) {
    usePreferences().setPref("theme", value, false);
  },
  enrich(busy: boolean) {
    enrichBusy.value = busy;
  },
  offline(reason: string) {
    markOffline(reason);
  },
  online(reason: string) {
    markOnline(reason);
  },
};

(window as unknown as { layout: typeof hooks }).layout = hooks;
