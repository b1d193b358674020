// The IMAP folder tree built from the account's flat mailbox list with the
// account's hierarchy delimiter.
import type { ImapMailbox } from "../imap";

export interface ImapTreeNode {
  mailbox: ImapMailbox;
  children: ImapTreeNode[];
}

export interface ImapRow {
  mailbox: ImapMailbox;
  depth: number;
  hasChildren: boolean;
}

const SYSTEM_TYPES = new Set(["inbox", "sent", "drafts", "trash", "junk", "archive"]);

export const isSystemMailbox = (mailbox: ImapMailbox): boolean =>
  SYSTEM_TYPES.has(mailbox.mailbox_type);

/** Hangs each mailbox under the one named by all but its last part; an orphan is a root. */
export function buildImapTree(mailboxes: ImapMailbox[], delimiter: string): ImapTreeNode[] {
  const nodes = new Map<string, ImapTreeNode>();
  for (const mailbox of mailboxes) nodes.set(mailbox.path, { mailbox, children: [] });
  const roots: ImapTreeNode[] = [];
  for (const node of nodes.values()) {
    const parts = delimiter ? node.mailbox.path.split(delimiter) : [node.mailbox.path];
    const parent = parts.length > 1 ? nodes.get(parts.slice(0, -1).join(delimiter)) : undefined;
    (parent ? parent.children : roots).push(node);
  }
  // The locale comparison of localeCompare, without its set-up per call.
  const { compare } = new Intl.Collator();
  const byName = (a: ImapTreeNode, b: ImapTreeNode) => compare(a.mailbox.name, b.mailbox.name);
  const sort = (level: ImapTreeNode[]) => {
    level.sort(byName);
    for (const node of level) sort(node.children);
  };
  sort(roots);
  return roots;
}

export function visibleImapRows(tree: ImapTreeNode[], expanded: Set<string>): ImapRow[] {
  const rows: ImapRow[] = [];
  const walk = (level: ImapTreeNode[], depth: number) => {
    for (const node of level) {
      rows.push({ mailbox: node.mailbox, depth, hasChildren: node.children.length > 0 });
      if (expanded.has(node.mailbox.path)) walk(node.children, depth + 1);
    }
  };
  walk(tree, 0);
  return rows;
}

/** The paths of the mailboxes above a path: "A", "A.B" for "A.B.C". */
export function ancestorPaths(path: string, delimiter: string): string[] {
  if (!delimiter) return [];
  const parts = path.split(delimiter);
  return parts.slice(1).map((_, i) => parts.slice(0, i + 1).join(delimiter));
}

export const mailboxesBelow = (mailboxes: ImapMailbox[], path: string, delimiter: string) =>
  mailboxes.filter((m) => m.path.startsWith(path + delimiter)).length;

/** The path with its last part replaced. */
export function renamedImapPath(path: string, delimiter: string, name: string): string {
  const cut = delimiter ? path.lastIndexOf(delimiter) : -1;
  return cut < 0 ? name : path.slice(0, cut + delimiter.length) + name;
}
