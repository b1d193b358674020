// A small file storage in place of the server's listing, with a log of the
// folders listed and a way to hold a listing open.
import type { FileItem } from "../../src/files/storage/types";

type FileEntry = FileItem;

const dir = (path: string): FileEntry => ({
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  type: "directory",
  isDirectory: true,
  size: 0,
  modified: null,
  isShared: false,
  hasACL: false,
  hasPublicLink: false,
  additionalState: 0,
  isLocked: false,
  lockedBy: "",
  lockToken: "",
  lockTimeTill: "",
});
const file = (path: string): FileEntry => ({
  ...dir(path),
  type: "file",
  isDirectory: false,
  size: 3,
});

const TREE: Record<string, FileEntry[]> = {
  "/": [dir("/Documents"), dir("/Photos"), file("/readme.txt")],
  "/Documents": [dir("/Documents/Reports"), file("/Documents/a.pdf")],
  "/Documents/Reports": [],
};

export const listed: string[] = [];
const held = new Map<string, () => void>();
const holding = new Set<string>();

export function hold(path: string): void {
  holding.add(path);
}

export function release(path: string): void {
  holding.delete(path);
  held.get(path)?.();
}

export async function listFiles(path = "/"): Promise<FileEntry[]> {
  listed.push(path);
  if (holding.has(path)) await new Promise<void>((resolve) => held.set(path, resolve));
  const entries = TREE[path];
  if (!entries) throw new Error(`storage: no folder ${path}`);
  return entries;
}
