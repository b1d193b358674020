// Stand-in for the files index until it lands: no index, so no rows.
import { ref } from "vue";

export interface FilesIndexRow {
  path: string;
  size?: number;
  is_directory?: boolean | number;
  isDirectory?: boolean;
  mtime?: number;
  date_modified?: number;
}

export const isFilesIndexReady = ref(false);

export async function initFilesIndex(): Promise<boolean> {
  return false;
}

export async function getAllFiles(): Promise<FilesIndexRow[]> {
  return [];
}
