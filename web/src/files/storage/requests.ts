// The storage's requests one by one: each is one ZENRO request, its reply
// turned into a record by the engine's processor.
import { getZENROClient, type RequestParams } from "../../core/client";
import {
  processFileAttrRead,
  processFileDirInfo,
  processFileList,
  processFileLock,
  processFileRead,
  processSkinFileList,
  processSkinFileRead,
} from "../../core/engine";
import type { ZENROElement } from "../../core/xml";
import { forgetCreatedDirectory } from "./createdDirectories";
import { normalizeZenroPath } from "./paths";

/** Sends one request; answers its reply elements. */
export async function storageRequest(op: string, params: RequestParams): Promise<ZENROElement[]> {
  return (await getZENROClient().request(op, params)).data;
}

/** Sends one request and runs the reply through an engine processor. */
async function processed<T>(
  op: string,
  params: RequestParams,
  processor: (json: string) => string,
): Promise<T> {
  return JSON.parse(processor(JSON.stringify(await storageRequest(op, params)))) as T;
}

const yes = (on: boolean | undefined) => (on ? "yes" : undefined);
const decimal = (n: number | undefined) => (n === undefined ? undefined : String(n));

export interface FileListEntry {
  name: string;
  type: "directory" | "file";
  isDirectory: boolean;
  size: number;
  modified: string;
  created: string | null;
  mimeType: string | null;
}

export function fileList(
  directory?: string,
  options: { filter?: string; showHidden?: boolean } = {},
): Promise<FileListEntry[]> {
  const params = {
    directory: directory === undefined ? undefined : normalizeZenroPath(directory),
    filter: options.filter,
    showHidden: yes(options.showHidden),
  };
  return processed("fileList", params, processFileList);
}

export function fileRead(
  fileName: string,
  options: { position?: number; limit?: number; encoding?: string } = {},
): Promise<{ content: string; size: number; mimeType: string | null }> {
  const params = {
    fileName: normalizeZenroPath(fileName),
    position: decimal(options.position),
    limit: decimal(options.limit),
    encoding: options.encoding,
  };
  return processed("fileRead", params, processFileRead);
}

export async function fileWrite(
  fileName: string,
  body: string,
  options: { position?: string; append?: boolean; encoding?: string; mimeType?: string } = {},
): Promise<void> {
  await storageRequest("fileWrite", {
    fileName: normalizeZenroPath(fileName),
    position: options.position,
    append: yes(options.append),
    encoding: options.encoding,
    mimeType: options.mimeType,
    body,
  });
}

/** Writes base64 content as a new binary file. */
export async function writeBinaryFile(fileName: string, base64: string): Promise<void> {
  await storageRequest("fileWrite", {
    fileName: normalizeZenroPath(fileName),
    type: "binary",
    position: "new",
    body: `<base64>${base64}</base64>`,
  });
}

export async function fileRemove(fileName: string): Promise<void> {
  await storageRequest("fileRemove", { fileName: normalizeZenroPath(fileName) });
}

export async function fileStore(
  uploadID: string,
  fileName: string,
  options: { overwrite?: boolean } = {},
): Promise<void> {
  await storageRequest("fileStore", {
    uploadID,
    fileName: normalizeZenroPath(fileName),
    overwrite: yes(options.overwrite),
  });
}

export async function fileCopy(
  fileName: string,
  newName: string,
  options: { overwrite?: boolean } = {},
): Promise<void> {
  await storageRequest("fileCopy", {
    fileName: normalizeZenroPath(fileName),
    newName: normalizeZenroPath(newName),
    overwrite: yes(options.overwrite),
  });
}

export async function fileRename(fileName: string, newName: string): Promise<void> {
  await storageRequest("fileRename", {
    fileName: normalizeZenroPath(fileName),
    newName: normalizeZenroPath(newName),
  });
}

export async function fileDirRename(fileName: string, newName: string): Promise<void> {
  await storageRequest("fileDirRename", {
    fileName: normalizeZenroPath(fileName),
    newName: normalizeZenroPath(newName),
  });
}

/** Removes a directory; it may be created again afterwards. */
export async function fileDirRemove(fileName: string): Promise<void> {
  const directory = normalizeZenroPath(fileName);
  await storageRequest("fileDirRemove", { fileName: directory });
  forgetCreatedDirectory(directory);
}

export function fileDirInfo(directory: string): Promise<{
  totalSize: number;
  fileCount: number;
  dirCount: number;
  sizeLimit: number;
  filesLimit: number;
}> {
  return processed("fileDirInfo", { directory: normalizeZenroPath(directory) }, processFileDirInfo);
}

export function fileAttrRead(fileName: string): Promise<Record<string, string>> {
  return processed("fileAttrRead", { fileName: normalizeZenroPath(fileName) }, processFileAttrRead);
}

export async function fileAttrWrite(fileName: string, params: RequestParams): Promise<void> {
  await storageRequest("fileAttrWrite", { fileName: normalizeZenroPath(fileName), ...params });
}

export function fileLock(
  fileName: string,
  options: { timeout?: number | string; exclusive?: boolean } = {},
): Promise<{ lockToken: string; expires: string }> {
  const params = {
    fileName: normalizeZenroPath(fileName),
    timeout: options.timeout === undefined ? undefined : String(options.timeout),
    exclusive: yes(options.exclusive),
  };
  return processed("fileLock", params, processFileLock);
}

export async function fileUnlock(fileName: string, lockToken: string): Promise<void> {
  await storageRequest("fileUnlock", { fileName: normalizeZenroPath(fileName), lockToken });
}

export function skinFileList(): Promise<
  Array<{ name: string; size: number; modified: string | null }>
> {
  return processed("skinFileList", {}, processSkinFileList);
}

/** A skin file's content as base64 text ("" when the server has none). */
export async function skinFileRead(fileName: string, skinName?: string): Promise<string> {
  const data = await storageRequest("skinFileRead", { fileName, type: "binary", skinName });
  return processSkinFileRead(JSON.stringify(data));
}

export async function clearUploaded(uploadID?: string): Promise<void> {
  await storageRequest("clearUploaded", { uploadID });
}

export async function subscribeFiles(path: string): Promise<void> {
  await storageRequest("fileSubUpdate", {
    fileName: normalizeZenroPath(path),
    subscription: "yes",
  });
}

export async function unsubscribeFiles(path: string): Promise<void> {
  await storageRequest("fileSubUpdate", { fileName: normalizeZenroPath(path), subscription: "no" });
}
