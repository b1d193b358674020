// The folder lists of the notifications panel: the server account's tree
// without shared roots, and an IMAP account's selectable mailboxes, each
// with its depth and special-use label.
import { ovkAttributes } from "./feeders";

export interface FolderRow {
  path: string;
  name: string;
  depth: number;
  attributes: string[];
  label: string | null;
}

const LABELS: Record<string, string> = {
  sent: "Sent",
  drafts: "Drafts",
  trash: "Trash",
  junk: "Junk",
  archive: "Archive",
  all: "All Mail",
  important: "Important",
  flagged: "Flagged",
};

const word = (attribute: string) => attribute.replace(/^\\/, "").toLowerCase();

function specialUseLabel(attributes: readonly string[]): string | null {
  for (const attribute of attributes) {
    const label = LABELS[word(attribute)];
    if (label) return label;
  }
  return null;
}

export interface OvkNode {
  path: string;
  name: string;
  type: string;
  isOwnerNode?: boolean;
  isSharedRoot?: boolean;
  children?: OvkNode[];
}

export function ovkFolderRows(tree: readonly OvkNode[], depth = 0): FolderRow[] {
  return tree.flatMap((node) => {
    if (node.isSharedRoot || node.isOwnerNode || node.type.startsWith("shared-")) return [];
    const attributes = ovkAttributes(node.type);
    return [
      { path: node.path, name: node.name, depth, attributes, label: specialUseLabel(attributes) },
      ...ovkFolderRows(node.children ?? [], depth + 1),
    ];
  });
}

export interface ImapNode {
  path: string;
  name: string;
  attributes?: string[];
  children?: ImapNode[];
}

export function imapFolderRows(tree: readonly ImapNode[], depth = 0): FolderRow[] {
  return tree.flatMap((box) => {
    const attributes = box.attributes ?? [];
    const own = attributes.some((a) => word(a) === "noselect")
      ? []
      : [{ path: box.path, name: box.name, depth, attributes, label: specialUseLabel(attributes) }];
    return [...own, ...imapFolderRows(box.children ?? [], depth + 1)];
  });
}
