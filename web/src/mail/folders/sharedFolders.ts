// Finding other users' shared folders and narrowing the subscriptions to the
// kind of folder a dialog is about.
import { getZENROClient } from "../../core/client";
import type { Subscription } from "../../settings/sharing/subscriptions";

export interface SharedFolder {
  path: string;
  name: string;
  owner: string;
  mailboxClass: string;
  messages: number;
  isSubscribed: boolean;
}

const KIND_FILTERS: Record<string, (name: string) => boolean> = {
  "IPF.Appointment": (name) => name.toLowerCase().includes("calendar") || name === "Calendar",
  "IPF.Contact": (name) => name.toLowerCase().includes("contact") || name === "Contacts",
};

export function subscriptionsOfClass(list: Subscription[], mailboxClass?: string): Subscription[] {
  const keep = mailboxClass ? KIND_FILTERS[mailboxClass] : undefined;
  return keep ? list.filter((s) => keep(s.folderName)) : list;
}

/** A user typed with the signed-in user's own domain is searched by the bare name. */
export function ownerForSearch(typed: string, signedInUser: string): string {
  const user = typed.trim();
  const at = user.indexOf("@");
  const own = signedInUser.includes("@") ? signedInUser.slice(signedInUser.indexOf("@") + 1) : "";
  if (at < 0 || !own) return user;
  return user.slice(at + 1).toLowerCase() === own.toLowerCase() ? user.slice(0, at) : user;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export async function findSharedFolders(
  owner: string,
  mailboxClass: string | undefined,
  subscribed: Subscription[],
): Promise<SharedFolder[]> {
  const { data } = await getZENROClient().request("mailboxList", {
    filter: `~${owner}/*`,
    mailboxClass: mailboxClass || undefined,
  });
  const known = new Set(subscribed.map((s) => s.mailbox.toLowerCase()));
  return data
    .filter((el) => el._tagName === "mailbox" && text(el.mailbox))
    .map((el) => {
      const path = text(el.mailbox);
      const slash = path.indexOf("/");
      return {
        path,
        name: path.startsWith("~") && slash > 0 ? path.slice(slash + 1) : path,
        owner,
        mailboxClass: text(el.Class) || text(el.mailboxClass),
        messages: Number(el.Messages ?? el.messages) || 0,
        isSubscribed: known.has(path.toLowerCase()),
      };
    });
}
