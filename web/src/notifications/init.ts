// The notification handling of the main window: the feeders, the tray menu,
// navigation from the notification centre and the settings written by other
// windows.
import { watch } from "vue";
import type { Router } from "vue-router";
import { useCalendarStore } from "../calendar/store";
import { useIMStore } from "../chat/store";
import { invoke, listen } from "../core/native";
import { isShellApp } from "../core/desktopBridge";
import { getPrefs } from "../core/prefs";
import { useImapStore } from "../mail/imap/store";
import { useMailStore } from "../mail/store";
import { installConsoleTail, installStallWatch } from "./consoleTail";
import { activeFolder, chatMessage, inboundEvent, watchNewEntries } from "./feeders";
import { navigateFromCentre } from "./navigate";
import {
  clearUnreadFired,
  HAS_ITEMS_KEY,
  itemDismissed,
  notifyChat,
  notifyMail,
  pushNotifyItem,
  reloadPrefs,
  setActiveFolder,
} from "./policy";
import { PREFS_KEY } from "./prefs";
import { createReminders, reminderLeads } from "./reminders";

const ITEMS_KEY = "norva-notify-center-items";
const FIRST_REMINDER_ARMING_MS = 5000;

function listenTo<T>(event: string, handler: (payload: T) => void): void {
  listen<T>(event, (e) => handler(e.payload)).catch((err) =>
    console.warn(`[notify] cannot listen to ${event}:`, err),
  );
}

function startReminders(): void {
  const calendar = useCalendarStore();
  const reminders = createReminders({
    events: () => calendar.events,
    leads: () => reminderLeads(getPrefs().EventReminderMinutes),
    push: pushNotifyItem,
  });
  setTimeout(() => reminders.arm(), FIRST_REMINDER_ARMING_MS);
  watch(
    () => calendar.events.length,
    () => reminders.arm(),
  );
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") reminders.arm();
  });
}

function startFeeders(): void {
  const mail = useMailStore();
  const imap = useImapStore();
  const im = useIMStore();
  watchNewEntries(
    () => mail.ovkInboundFeed,
    () => mail.ovkInboundFeedTick,
    (entry) => {
      if (entry.uid && entry.folder) void notifyMail(inboundEvent(entry, mail.mailboxes));
    },
    { newestFirst: true },
  );
  watchNewEntries(
    () => im.chatNotifications,
    () => im.chatNotifications.length,
    (entry) => void notifyChat(chatMessage(entry)),
  );
  watch(
    () => activeFolder(mail.currentFolder, imap),
    (folder) => setActiveFolder(folder.source, folder.mailbox),
    { immediate: true },
  );
}

function listenToShell(router: Router): void {
  listenTo("notify_center_dismiss", itemDismissed);
  listenTo("notify_center_clear", clearUnreadFired);
  listenTo("tray_compose", () => void router.push({ path: "/", query: { compose: "1" } }));
  listenTo("tray_settings", () => void router.push({ path: "/settings", hash: "#notifications" }));
  listenTo<string>("notify_navigate", (route) => {
    if (typeof route !== "string") return;
    navigateFromCentre(route, router, { mail: useMailStore(), imap: useImapStore() }).catch((err) =>
      console.warn("[notify] navigation failed:", err),
    );
  });
}

/** Called once by the main window's boot. */
export function initNotifications(router: Router): void {
  localStorage.removeItem(ITEMS_KEY);
  localStorage.removeItem(HAS_ITEMS_KEY);
  window.addEventListener("storage", (e) => {
    if (e.key === PREFS_KEY) reloadPrefs();
  });
  startFeeders();
  startReminders();
  if (isShellApp()) listenToShell(router);
}

// The console tail and the stall watch start with the module, in the desktop program.
if (isShellApp()) {
  installConsoleTail((line) => invoke("console_log_append", { line }));
  installStallWatch();
}
