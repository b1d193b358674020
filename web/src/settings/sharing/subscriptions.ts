// Subscriptions to other users' shared mailboxes ("~owner/path").
import { getZENROClient } from "../../core/client";
import { getOwnerFromPath } from "../../core/engine";
import { invalidateMailboxLayoutCaches } from "../../core/mailboxAdmin";
import { escapeXml } from "../../core/xml";

export interface Subscription {
  mailbox: string;
  owner: string;
  folderName: string;
}

/** The part after "~owner/", else the whole path. */
export function getFolderNameFromPath(path: string): string {
  const slash = path.indexOf("/");
  return path.startsWith("~") && slash > 0 ? path.slice(slash + 1) : path;
}

export async function getSubscriptions(): Promise<Subscription[]> {
  const { data } = await getZENROClient().request("mailboxSubList", { filter: "~*/%" });
  const out: Subscription[] = [];
  for (const el of data) {
    if (el._tagName !== "mailboxSubscription" || typeof el.mailbox !== "string") continue;
    const owner = el.mailbox.includes("/") ? getOwnerFromPath(el.mailbox) : null;
    if (owner)
      out.push({ mailbox: el.mailbox, owner, folderName: getFolderNameFromPath(el.mailbox) });
  }
  return out;
}

async function updateSubscription(mailbox: string, mode: "add" | "remove"): Promise<void> {
  await getZENROClient().request("mailboxSubUpdate", {
    body: `<mailboxSubscription mailbox="${escapeXml(mailbox)}" mode="${mode}"/>`,
  });
  try {
    invalidateMailboxLayoutCaches();
  } catch (err) {
    console.warn("[Sharing] mailbox caches not dropped:", err);
  }
}

export const subscribe = (mailbox: string) => updateSubscription(mailbox, "add");
export const unsubscribe = (mailbox: string) => updateSubscription(mailbox, "remove");
