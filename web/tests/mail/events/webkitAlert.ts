// Raises a new-mail alert in the real desktop window and reports the
// permission before and after and the notifications the page created.
import { notifyNewMail } from "../../../src/mail/events/newMailAlert";

interface Created {
  title: string;
  body?: string;
  tag?: string;
}

declare global {
  interface Window {
    __alertCheck: () => Promise<{ before: string; after: string; created: Created[] }>;
  }
}

window.__alertCheck = async () => {
  localStorage.setItem("norva-offline-prefs-last", JSON.stringify({ MailNotify: "YES" }));
  const before = Notification.permission;
  const created: Created[] = [];
  window.Notification = class extends Notification {
    constructor(title: string, options: NotificationOptions = {}) {
      super(title, options);
      created.push({ title, body: options.body, tag: options.tag });
    }
  };
  await notifyNewMail({ folder: "INBOX", subject: "Quarterly figures", from: "ann@example.test" });
  return { before, after: Notification.permission, created };
};
