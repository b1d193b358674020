// The folders the search panel offers: the tree flattened, grouping nodes
// (paths holding "$") left out, each folder with the owner of its branch.
import type { FolderTreeNode } from "../api/folderTree";

export interface PanelMailbox {
  name: string;
  path: string;
  owner?: string;
}

export function panelMailboxes(tree: readonly FolderTreeNode[], owner?: string): PanelMailbox[] {
  return tree.flatMap((node) => {
    const own = node.owner ?? owner;
    const self = node.path.includes("$") ? [] : [{ name: node.name, path: node.path, owner: own }];
    return [...self, ...panelMailboxes(node.children ?? [], own)];
  });
}
