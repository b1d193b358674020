// The user's mailbox tree: the own mail folders in the server's order under
// sorted roots, and the subscribed folders of other users grouped by owner
// under "Shared Folders".

import { formRequestBody, getZENROClient } from "../../core/client";
import { ServerError } from "../../core/errors";
import { mailboxListCached, mailboxSubListCached } from "../../core/mailboxAdmin";
import { getMailboxType, getPrefs, isNonMailMailbox, type MailboxType } from "../../core/prefs";
import type { ZENROElement } from "../../core/xml";

export interface FolderTreeNode {
  name: string;
  path: string;
  messages: number;
  unseen: number;
  mailboxClass?: string;
  type: MailboxType | "shared-owner" | "shared-root";
  encrypted?: boolean;
  owner?: string;
  isOwnerNode?: boolean;
  isSharedRoot?: boolean;
  children: FolderTreeNode[];
}

const NON_MAIL_CLASSES = new Set([
  "IPF.Contact",
  "IPF.Appointment",
  "IPF.Task",
  "IPF.StickyNote",
  "IPF.Appointment.MeetingPlanner",
]);
const ROOT_ORDER: Partial<Record<FolderTreeNode["type"], number>> = {
  inbox: 0,
  drafts: 1,
  sent: 2,
  trash: 3,
  junk: 4,
};

const text = (value: unknown) => (typeof value === "string" ? value : "");
const counter = (el: ZENROElement, upper: string, lower: string) =>
  Number(el[upper] ?? el[lower]) || 0;
const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const isNonMailClass = (el: ZENROElement) => NON_MAIL_CLASSES.has(text(el.Class));
const mailboxes = (data: ZENROElement[]) => data.filter((e) => e._tagName === "mailbox");

function ownNode(el: ZENROElement, path: string): FolderTreeNode {
  const prefs = getPrefs();
  const type = getMailboxType(path);
  let name = lastSegment(path);
  if (path === "INBOX" && text(prefs.InboxDisplay)) name = text(prefs.InboxDisplay);
  if (type === "outbox" && text(prefs.OutboxDisplay)) name = text(prefs.OutboxDisplay);
  return {
    name,
    path,
    messages: counter(el, "Messages", "messages"),
    unseen: counter(el, "Unseen", "unseen"),
    mailboxClass: text(el.Class),
    type,
    encrypted: el.Encrypted === "YES",
    children: [],
  };
}

/** Drops a subscription whose folder the server refuses to list. */
async function dropSubscription(path: string): Promise<void> {
  try {
    await getZENROClient().request("mailboxSubUpdate", {
      requestBody: formRequestBody({
        xml: { node: "mailboxSubscription", atts: { mailbox: path, mode: "remove" } },
      }),
    });
  } catch {
    // the subscription stays; the next tree build tries again
  }
}

/** Subscribed folders of other users, grouped by owner. */
async function sharedGroups(listed: Set<string>): Promise<Map<string, FolderTreeNode[]>> {
  const groups = new Map<string, FolderTreeNode[]>();
  let subscriptions: ZENROElement[];
  try {
    subscriptions = (await mailboxSubListCached()).data;
  } catch (err) {
    console.error("[mailApi] listing the subscriptions failed:", err);
    return groups;
  }
  const userName = getZENROClient().getUserName();
  const domain = userName.includes("@") ? userName.slice(userName.indexOf("@") + 1) : "";
  for (const sub of subscriptions) {
    let path = text(sub.mailbox);
    if (sub._tagName !== "mailboxSubscription" || !path.startsWith("~") || listed.has(path))
      continue;
    const slash = path.indexOf("/");
    let owner = slash > 1 ? path.slice(1, slash) : "unknown";
    if (!owner.includes("@") && domain && slash > 1) {
      owner = `${owner}@${domain}`;
      path = `~${owner}${path.slice(slash)}`;
    }
    let data: ZENROElement[];
    try {
      ({ data } = await mailboxListCached({ filter: path, pureFolder: "no" }));
    } catch (err) {
      console.warn("[mailApi] listing the shared folder", path, "failed:", err);
      // Only the server's own refusal means the folder is gone; a lost
      // connection or a recovered session says nothing about it.
      if (err instanceof ServerError) await dropSubscription(path);
      continue;
    }
    for (const el of mailboxes(data)) {
      const folderPath = text(el.mailbox);
      if (isNonMailClass(el) || listed.has(folderPath)) continue;
      listed.add(folderPath);
      const group = groups.get(owner) ?? [];
      group.push({
        name: lastSegment(folderPath),
        path: folderPath,
        messages: counter(el, "Messages", "messages"),
        unseen: counter(el, "Unseen", "unseen"),
        mailboxClass: text(el.Class),
        type: "folder",
        owner,
        children: [],
      });
      groups.set(owner, group);
    }
  }
  return groups;
}

function collator(): Intl.Collator {
  const locale = text(getPrefs().MailboxSortLocales).trim();
  try {
    return new Intl.Collator(locale || undefined);
  } catch {
    // a locale tag the platform cannot read sorts like the default locale
    return new Intl.Collator();
  }
}

const sumUnseen = (nodes: FolderTreeNode[]) => nodes.reduce((sum, n) => sum + n.unseen, 0);

export async function getMailboxes(): Promise<FolderTreeNode[]> {
  const [top, second] = await Promise.all([
    mailboxListCached({ filter: "%", pureFolder: "yes" }),
    mailboxListCached({ filter: "%/%", pureFolder: "yes" }),
  ]);
  const nodes: FolderTreeNode[] = [];
  for (const el of mailboxes([...top.data, ...second.data])) {
    const path = text(el.mailbox);
    if (path.startsWith("~") || isNonMailClass(el) || isNonMailMailbox(path)) continue;
    nodes.push(ownNode(el, path));
  }
  const groups = await sharedGroups(new Set(nodes.map((n) => n.path)));

  const byPath = new Map(nodes.map((n) => [n.path, n]));
  const roots: FolderTreeNode[] = [];
  for (const node of nodes) {
    const cut = node.path.lastIndexOf("/");
    const parent = cut > 0 ? byPath.get(node.path.slice(0, cut)) : undefined;
    if (parent) parent.children.push(node);
    else roots.push(node);
  }
  const compare = collator();
  const rank = (n: FolderTreeNode) => ROOT_ORDER[n.type] ?? 999;
  roots.sort((a, b) => rank(a) - rank(b) || compare.compare(a.name, b.name));

  if (groups.size > 0) {
    const owners = Array.from(groups, ([owner, children]) => ({
      name: owner.split("@")[0],
      path: `$shared:${owner}$`,
      messages: 0,
      unseen: sumUnseen(children),
      type: "shared-owner" as const,
      owner,
      isOwnerNode: true,
      children,
    }));
    roots.push({
      name: "Shared Folders",
      path: "$shared$",
      messages: 0,
      unseen: sumUnseen(owners),
      type: "shared-root",
      isSharedRoot: true,
      children: owners,
    });
  }
  return roots;
}
