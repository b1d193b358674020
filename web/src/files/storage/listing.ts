// Folder listings, the folder tree with the folders others share, and the
// operations that change the tree.
import { processListFiles } from "../../core/engine";
import {
  isDirectoryCreated,
  rememberDirectoryAsked,
  rememberDirectoryCreated,
} from "./createdDirectories";
import { normalizeZenroPath } from "./paths";
import { fileCopy, fileRemove, fileRename, storageRequest } from "./requests";
import type { FileItem, FolderNode } from "./types";

const collator = new Intl.Collator();

/** Creates a directory at most once per user; "already exists" and other refusals are ignored. */
export async function fileDirCreate(directory: string): Promise<void> {
  if (isDirectoryCreated(directory)) return;
  rememberDirectoryAsked(directory);
  try {
    await storageRequest("fileDirCreate", { fileName: directory });
  } catch {
    // Typically "already exists": the directory is there either way.
  }
  rememberDirectoryCreated(directory);
}

export async function createDirectory(path: string): Promise<void> {
  await storageRequest("fileDirCreate", { fileName: normalizeZenroPath(path) });
}

export const removeItem = (path: string): Promise<void> => fileRemove(path);
export const renameItem = (from: string, to: string): Promise<void> => fileRename(from, to);
export const copyItem = (from: string, to: string): Promise<void> => fileCopy(from, to);

/** Hands the listing to the files mirror without waiting; its failure only costs the seed. */
function seedMirror(entries: FileItem[]): void {
  const rows = entries.map((e) => ({
    path: e.path,
    name: e.name,
    type: e.type,
    size: e.size ?? 0,
    modified: null,
    isLocked: e.isLocked,
    lockedBy: e.lockedBy,
    lockToken: e.lockToken,
    lockTimeTill: e.lockTimeTill,
    hasACL: e.hasACL,
    hasPublicLink: e.hasPublicLink,
    additionalState: e.additionalState,
  }));
  import("../filesSync")
    .then((mirror) => mirror.putRows(rows))
    .catch((err: unknown) => console.warn("[listFiles] filesSync seed failed:", err));
}

/** The entries of a folder: directories first, then by name in the user's locale. */
export async function listFiles(directory = "/"): Promise<FileItem[]> {
  const sent = directory === "/" ? undefined : normalizeZenroPath(directory);
  const data = await storageRequest("fileList", { directory: sent });
  const entries = JSON.parse(processListFiles(JSON.stringify(data))) as FileItem[];
  for (const entry of entries) {
    entry.path ||= sent === undefined ? "/" + entry.name : `${sent}/${entry.name}`;
  }
  entries.sort(
    (a, b) => Number(b.isDirectory) - Number(a.isDirectory) || collator.compare(a.name, b.name),
  );
  seedMirror(entries);
  return entries;
}

function folderNode(path: string, name: string, type: FolderNode["type"]): FolderNode {
  return {
    path,
    name,
    displayName: name,
    type,
    expanded: false,
    hasChildren: true,
    children: [],
    isDirectory: true,
  };
}

const folderNodes = (entries: FileItem[]) =>
  entries.filter((e) => e.isDirectory).map((e) => folderNode(e.path, e.name, "folder"));

export async function loadFolderChildren(path: string): Promise<FolderNode[]> {
  return folderNodes(await listFiles(path));
}

const SUBSCRIBED = /^~([^/]+)(?:\/(.*))?$/;

/** The folders other users share and this user subscribed to, one node per owner. */
export async function getSharedFolders(): Promise<FolderNode[]> {
  try {
    const owners = new Map<string, FolderNode>();
    for (const el of await storageRequest("fileSubList", {})) {
      const fileName = el._tagName === "fileSubscription" ? el.fileName : undefined;
      const match = typeof fileName === "string" ? SUBSCRIBED.exec(fileName) : null;
      if (!match) continue;
      const owner = match[1];
      let ownerNode = owners.get(owner);
      if (!ownerNode) {
        ownerNode = { ...folderNode("~" + owner, owner.split("@")[0], "sharedOwner"), owner };
        ownerNode.isVirtual = true;
        owners.set(owner, ownerNode);
      }
      const rest = (match[2] ?? "").replace(/\/+$/, "");
      const name = rest ? rest.slice(rest.lastIndexOf("/") + 1) : "Files";
      ownerNode.children.push({ ...folderNode(fileName as string, name, "sharedFolder"), owner });
    }
    for (const node of owners.values()) node.hasChildren = node.children.length > 0;
    return [...owners.values()];
  } catch {
    return [];
  }
}

/** The user's own root with its folders, then the folders shared with the user. */
export async function getFolderTree(): Promise<FolderNode[]> {
  const root = { ...folderNode("/", "All Files", "files"), hasChildren: false };
  try {
    const [entries, owners] = await Promise.all([listFiles("/"), getSharedFolders()]);
    root.children = folderNodes(entries);
    root.hasChildren = root.children.length > 0;
    if (owners.length === 0) return [root];
    const shared = folderNode("$shared$", "Shared with me", "sharedRoot");
    return [root, { ...shared, children: owners, isVirtual: true }];
  } catch {
    return [{ ...root, children: [] }];
  }
}
