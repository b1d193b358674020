// Stand-in for the file storage API until it lands: the folder listing that
// the save-to-files dialog reads, sent as that module will send it.
import { getZENROClient } from "../../core/client";
import { processListFiles } from "../../core/engine";

export interface FileEntry {
  name: string;
  path: string;
  isDirectory: boolean;
  size: number;
  modified: string;
}

/** The entries of a file-storage folder, directories first. */
export async function listFiles(path = "/"): Promise<FileEntry[]> {
  const trimmed = path.replace(/^\/+|\/+$/g, "");
  const directory = !trimmed ? undefined : path.startsWith("~") ? path : `/${trimmed}`;
  const { data } = await getZENROClient().request("fileList", { directory });
  const entries = JSON.parse(processListFiles(JSON.stringify(data))) as FileEntry[];
  return entries.map((e) => ({ ...e, path: e.path || `${directory ?? ""}/${e.name}` }));
}
