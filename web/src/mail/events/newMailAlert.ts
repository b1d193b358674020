// The desktop alert for new server mail and the count of new messages in the
// window title while the page is hidden.
import { getPrefs } from "../../core/prefs";

export interface NewMail {
  from?: string;
  subject?: string;
  folder: string;
}

/** Mailboxes opened in this page life (the mail store adds them). */
export const knownMailboxes = new Set<string>();

let plainTitle: string | null = null;
let titleCount = 0;
let permissionAsked = false;

function resetTitle(): void {
  if (titleCount === 0 || plainTitle === null) return;
  titleCount = 0;
  document.title = plainTitle;
}

function watchTitle(): void {
  if (plainTitle !== null) return;
  plainTitle = document.title || "norva";
  window.addEventListener("focus", resetTitle);
  document.addEventListener("visibilitychange", () => {
    if (!document.hidden) resetTitle();
  });
}

function wanted(folder: string): boolean {
  const prefs = getPrefs();
  if (prefs.MailNotify !== "YES") return false;
  if (folder !== "INBOX" && prefs.NotifyNewMailInAllFolders !== "YES") return false;
  return prefs.NotifyKnownMailboxes !== "YES" || knownMailboxes.has(folder);
}

async function showNotification({ from, subject, folder }: NewMail): Promise<void> {
  if (typeof Notification === "undefined") return;
  try {
    if (Notification.permission === "default" && !permissionAsked) {
      permissionAsked = true;
      await Notification.requestPermission();
    }
    if (Notification.permission !== "granted") return;
    const notification = new Notification(subject || "(no subject)", {
      body: from ? `${from} — ${folder}` : folder,
      // One notification per folder: a newer one replaces it.
      tag: `norva-mail-${folder}`,
      icon: "/favicon.png",
    });
    notification.onclick = () => {
      window.focus();
      notification.close();
    };
  } catch {
    // An alert that cannot be shown is not worth more than the title count.
  }
}

export async function notifyNewMail(mail: NewMail): Promise<void> {
  if (!wanted(mail.folder)) return;
  if (typeof document !== "undefined") {
    watchTitle();
    if (document.hidden) {
      titleCount += 1;
      document.title = `(${titleCount}) ${plainTitle}`;
    }
  }
  await showNotification(mail);
}
