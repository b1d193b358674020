// The application as it boots, with hooks that let the browser test set what
// the status centre reads (the stores it follows are still stand-ins).
import "../../src/app/main";
import {
  Archive,
  Filter,
  FolderPlus,
  Forward,
  MailOpen,
  PenSquare,
  RefreshCw,
  Reply,
  ReplyAll,
  Star,
  Trash2,
} from "lucide-vue-next";
import { usePreferences } from "../../src/app/preferences/usePreferences";
import { useRibbonStore, type RibbonGroup } from "../../src/app/ribbon/store";
import { stats } from "../../src/app/standins/scheduler";
import { enrichBusy } from "../../src/mail/enrichment";
import { useComposeStore } from "../../src/mail/compose/store";
import { useMailStore, type MailSyncStatus } from "../../src/mail/store";
import { markOffline, markOnline } from "../../src/offline/gate";
import { counts } from "../../src/offline/outbox";

// A mail ribbon as the mail view lays it out, with a column on each side.
const MAIL_RIBBON: RibbonGroup[] = [
  {
    id: "ordner",
    label: "ribbon.groupFolder",
    column: "sidebar",
    buttons: [{ id: "new-folder", label: "ribbon.newFolderEncrypted", icon: FolderPlus }],
  },
  {
    id: "inbox",
    label: "Inbox 3",
    buttons: [
      { id: "compose", label: "nav.compose", icon: PenSquare },
      { id: "refresh", label: "mail.refresh", icon: RefreshCw },
      { id: "archive", label: "Archive", icon: Archive },
    ],
  },
  {
    id: "filter",
    label: "ribbon.groupFilter",
    buttons: [
      { id: "f-star", label: "Starred", icon: Star, active: true },
      { id: "f-unread", label: "ribbon.filterUnread", icon: MailOpen },
      { id: "f-clear", label: "ribbon.filterClear", icon: Filter },
    ],
  },
  {
    id: "message",
    label: "ribbon.groupMessage",
    column: "viewer",
    buttons: [
      { id: "reply", label: "Reply", icon: Reply },
      { id: "reply-all", label: "Reply all", icon: ReplyAll },
      { id: "forward", label: "Forward", icon: Forward },
      { id: "del-msg", label: "Delete", icon: Trash2, disabled: true },
    ],
  },
];

const hooks = {
  ribbon(hidden: string[]) {
    const ribbon = useRibbonStore();
    ribbon.setGroups("mail", MAIL_RIBBON);
    ribbon.setHiddenButtons(hidden);
    ribbon.setColumns(192, 420);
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
