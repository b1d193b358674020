// Records of the file storage that its callers share.

/** One entry of a folder listing. */
export interface FileItem {
  path: string;
  name: string;
  type: "directory" | "file";
  size: number;
  modified: string | null;
  mimeType?: string | null;
  isDirectory: boolean;
  isShared: boolean;
  hasACL: boolean;
  hasPublicLink: boolean;
  /** Bit 1: a public link; bit 2: access-list entries. */
  additionalState: number;
  isLocked: boolean;
  lockedBy: string;
  lockToken: string;
  lockTimeTill: string;
}

export type FolderNodeType = "files" | "folder" | "sharedRoot" | "sharedOwner" | "sharedFolder";

/** One node of the folder tree. */
export interface FolderNode {
  path: string;
  name: string;
  displayName: string;
  type: FolderNodeType;
  expanded: boolean;
  hasChildren: boolean;
  children: FolderNode[];
  isDirectory: boolean;
  owner?: string;
  isVirtual?: boolean;
}

/** A file's attributes with its sharing state and links. */
export interface FileAttributes {
  path: string;
  accessPwd: string | null;
  isShared: boolean;
  publicUrl: string | null;
  viewerUrl: string | null;
  isUploadEnabled: boolean;
  uploadUrl: string | null;
  isWopiEdit: boolean;
  editUrl: string | null;
  locks?: Array<{ time: string; user: string }>;
  ACL?: Array<{ rights: string; user: string }>;
}

export interface AclEntry {
  user: string;
  rights: string;
  displayRights: string;
}

export type ProgressFn = (percent: number) => void;
