// Subscriptions to other users' shared folders, until the settings store
// that owns them lands.
import { formRequestBody, getZENROClient } from "../../core/client";
import { invalidateMailboxLayoutCaches, mailboxSubListCached } from "../../core/mailboxAdmin";

export interface Subscription {
  mailbox: string;
  owner: string;
  folderName: string;
}

/** The subscribed folders that name an owner ("~owner/folder"). */
export async function getSubscriptions(): Promise<Subscription[]> {
  const { data } = await mailboxSubListCached({ filter: "~*/%" });
  const out: Subscription[] = [];
  for (const el of data) {
    if (el._tagName !== "mailboxSubscription") continue;
    const mailbox = typeof el.mailbox === "string" ? el.mailbox : "";
    const slash = mailbox.indexOf("/");
    if (!mailbox.startsWith("~") || slash < 2) continue;
    out.push({ mailbox, owner: mailbox.slice(1, slash), folderName: mailbox.slice(slash + 1) });
  }
  return out;
}

async function update(path: string, mode: "add" | "remove"): Promise<void> {
  await getZENROClient().request("mailboxSubUpdate", {
    requestBody: formRequestBody({
      xml: { node: "mailboxSubscription", atts: { mailbox: path, mode } },
    }),
  });
  invalidateMailboxLayoutCaches();
}

export const subscribe = (path: string): Promise<void> => update(path, "add");
export const unsubscribe = (path: string): Promise<void> => update(path, "remove");
