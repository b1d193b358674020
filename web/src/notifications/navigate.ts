// "notify_navigate": the notification centre asks the main window to show a
// route; mail routes open their folder and select the message first.
import { nextTick } from "vue";
import type { Router } from "vue-router";
import { accountIdForFolder, isImapFolder, mailboxForFolder } from "../offline/folderKeys";

/** What navigation needs of the mail and IMAP stores. */
export interface NavigationStores {
  mail: {
    currentFolder: string;
    selectEmail(uid: string | null, folder?: string): void;
    loadEmails(folder?: string): Promise<void>;
  };
  imap: {
    activeAccountId: string | null;
    activeMailbox: string | null;
    selectAccount(id: string): Promise<void>;
    selectMailbox(path: string): Promise<void>;
    refreshMailbox(): Promise<void>;
    exitImapMode(): void;
  };
}

function parseRoute(route: string): { path: string; query: Record<string, string> } {
  const at = route.indexOf("?");
  const path = at < 0 ? route : route.slice(0, at);
  const query: Record<string, string> = {};
  if (at >= 0)
    for (const pair of route.slice(at + 1).split("&")) {
      if (!pair) continue;
      const eq = pair.indexOf("=");
      const key = eq < 0 ? pair : pair.slice(0, eq);
      const value = eq < 0 ? "" : pair.slice(eq + 1);
      try {
        query[decodeURIComponent(key)] = decodeURIComponent(value);
      } catch {
        query[key] = value;
      }
    }
  return { path: path || "/", query };
}

async function openImapFolder(stores: NavigationStores, folder: string, uid?: string) {
  const { mail, imap } = stores;
  const account = accountIdForFolder(folder);
  const mailbox = mailboxForFolder(folder) || "INBOX";
  try {
    if (imap.activeAccountId !== account) await imap.selectAccount(account);
    if (imap.activeMailbox !== mailbox) await imap.selectMailbox(mailbox);
    else await imap.refreshMailbox();
    if (uid) {
      mail.currentFolder = folder;
      mail.selectEmail(null);
      await nextTick();
      mail.selectEmail(uid, folder);
    }
  } catch (err) {
    console.warn("[notify] imap switch failed:", err);
  }
}

export async function navigateFromCentre(
  route: string,
  router: Router,
  stores: NavigationStores,
): Promise<void> {
  const { path, query } = parseRoute(route);
  const { folder, uid } = query;
  if (folder) {
    if (isImapFolder(folder)) await openImapFolder(stores, folder, uid);
    else {
      stores.imap.exitImapMode();
      await stores.mail.loadEmails(folder);
      if (uid) stores.mail.selectEmail(uid, folder);
    }
  }
  await router.push({ path, query });
}
