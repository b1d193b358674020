// A page that signs in (the server holds the alert preferences) and records
// every notification it shows, still showing it through the browser's own.
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import { knownMailboxes, notifyNewMail, type NewMail } from "../../src/mail/events";

interface Shown {
  title: string;
  body?: string;
  tag?: string;
  icon?: string;
  event?: string;
}

const shown: Shown[] = [];

class RecordingNotification extends Notification {
  constructor(title: string, options: NotificationOptions = {}) {
    super(title, options);
    const entry: Shown = { title, body: options.body, tag: options.tag, icon: options.icon };
    shown.push(entry);
    this.addEventListener("show", () => (entry.event = "show"));
    this.addEventListener("error", () => (entry.event = "error"));
  }
}
window.Notification = RecordingNotification;

declare global {
  interface Window {
    alerts: {
      signIn: (server: string) => Promise<void>;
      notify: (mail: NewMail) => Promise<void>;
      know: (mailbox: string) => void;
      shown: Shown[];
      permission: () => NotificationPermission;
      setHidden: (hidden: boolean) => void;
    };
  }
}

window.alerts = {
  signIn: async (server) => {
    await initEngine();
    await initZENROClient({ baseUrl: server }).login("ann", "ann-pass");
    await readPrefs();
  },
  notify: notifyNewMail,
  know: (mailbox) => void knownMailboxes.add(mailbox),
  shown,
  permission: () => Notification.permission,
  // Headless Chromium keeps every tab visible: the page is hidden by hand.
  setHidden: (hidden) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    document.dispatchEvent(new Event("visibilitychange"));
  },
};
