// What the server folder tree shows and offers for each folder, apart from
// drawing it.
import type { FolderTreeNode } from "../api/folderTree";

/** Levels below the roots the tree draws; deeper folders are reached as favourites. */
const SHOWN_LEVELS = 3;
const SYSTEM_TYPES = new Set(["inbox", "drafts", "sent", "trash", "junk"]);
export const ENCRYPTED_SUFFIX = ".embox";

export interface ServerRow {
  node: FolderTreeNode;
  depth: number;
  /** Levels one and two expand; the third is the last one drawn. */
  expandable: boolean;
}

export const isGroupingNode = (node: FolderTreeNode): boolean =>
  !!node.isSharedRoot || !!node.isOwnerNode;

export const isSystemFolder = (node: FolderTreeNode): boolean => SYSTEM_TYPES.has(node.type);

/** Renaming and deleting are offered for own folders that are not system folders. */
export const isModifiable = (node: FolderTreeNode): boolean =>
  !isSystemFolder(node) && !node.path.startsWith("~");

export function visibleServerRows(tree: FolderTreeNode[], expanded: Set<string>): ServerRow[] {
  const rows: ServerRow[] = [];
  const walk = (nodes: FolderTreeNode[], depth: number) => {
    for (const node of nodes) {
      const hasChildren = (node.children?.length ?? 0) > 0;
      const expandable = hasChildren && depth < SHOWN_LEVELS - 1;
      rows.push({ node, depth, expandable });
      if (expandable && expanded.has(node.path)) walk(node.children, depth + 1);
    }
  };
  walk(tree, 0);
  return rows;
}

/** The favourite paths found at any depth of the tree, in the favourites' order. */
export function favoriteNodes(tree: FolderTreeNode[], favorites: string[]): FolderTreeNode[] {
  const byPath = new Map<string, FolderTreeNode>();
  const walk = (nodes: FolderTreeNode[]) => {
    for (const node of nodes) {
      byPath.set(node.path, node);
      walk(node.children ?? []);
    }
  };
  walk(tree);
  return favorites.flatMap((path) => byPath.get(path) ?? []);
}

/** The count badge's text, or null when none is shown. */
export function countBadge(node: FolderTreeNode, showTotals: boolean): string | null {
  if (showTotals) return node.messages > 0 ? `${node.unseen} / ${node.messages}` : null;
  return node.unseen > 0 ? String(node.unseen) : null;
}

export interface ParentChoice {
  path: string;
  label: string;
}

/** Every folder but the virtual ones, by path, indented two (unbreakable) spaces per level. */
export function parentChoices(tree: FolderTreeNode[]): ParentChoice[] {
  const paths: string[] = [];
  const walk = (nodes: FolderTreeNode[]) => {
    for (const node of nodes) {
      if (!isGroupingNode(node) && !node.path.startsWith("$")) paths.push(node.path);
      walk(node.children ?? []);
    }
  };
  walk(tree);
  return paths
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((path) => {
      const depth = path.split("/").length - 1;
      return { path, label: "\u00a0\u00a0".repeat(depth) + path.slice(path.lastIndexOf("/") + 1) };
    });
}

export function newFolderPath(parent: string | null, name: string, encrypted: boolean): string {
  const leaf = name.trim() + (encrypted ? ENCRYPTED_SUFFIX : "");
  return parent ? `${parent}/${leaf}` : leaf;
}

/** The old path's parent part with the last part replaced. */
export function renamedPath(oldPath: string, newName: string): string {
  return oldPath.slice(0, oldPath.lastIndexOf("/") + 1) + newName.trim();
}
