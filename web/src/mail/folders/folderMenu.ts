// One entry of a folder tree's context menu.
export interface FolderMenuEntry {
  id: string;
  label: string;
  danger?: boolean;
}
