// Public, viewer, upload and editing links of a file or folder: the access
// key kept as the file's attribute, and the "allow_index" file that opens a
// shared folder to the server's public pages.
import { processFileAttributes } from "../../core/engine";
import type { ZENROElement } from "../../core/xml";
import { normalizeZenroPath } from "./paths";
import { childOf, childText, textOf } from "./replyElements";
import { fileAttrWrite, fileList, fileRemove, storageRequest, writeBinaryFile } from "./requests";
import type { FileAttributes } from "./types";
import { getEditUrl, getPublicUrl, getUploadUrl, getViewerUrl, newAccessKey } from "./urls";

const ALLOW_INDEX = "allow_index";
const ONE_ZERO_BYTE = "AA==";

/** A key given as a text, as an object with a `key`, as its own text, or as a `key` child. */
function keyOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (!value || typeof value !== "object" || Array.isArray(value)) return "";
  const el = value as ZENROElement;
  return textOf(el, "key") || textOf(el, "_text") || childText(el, "key");
}

function accessKeyOf(el: ZENROElement | undefined): string {
  return keyOf(el?.accessPwd) || keyOf(childOf(el, "accessPwd"));
}

/** A custom attribute under `customAttr`, as its attribute or child element, trimmed. */
function customValue(el: ZENROElement | undefined, name: string): string {
  const custom = childOf(el, "customAttr");
  return (textOf(custom, name) || childText(custom, name)).trim();
}

async function writeAllowIndex(folder: string): Promise<void> {
  try {
    await writeBinaryFile(`${folder}/${ALLOW_INDEX}`, ONE_ZERO_BYTE);
  } catch (err) {
    console.warn("[files] allow_index write:", err);
  }
}

async function removeAllowIndex(folder: string): Promise<void> {
  try {
    await fileRemove(`${folder}/${ALLOW_INDEX}`);
  } catch {
    // Already gone: the folder is closed either way.
  }
}

export async function getFileAttributes(
  path: string,
  isDirectory = false,
): Promise<FileAttributes> {
  const data = await storageRequest("fileAttrRead", { fileName: normalizeZenroPath(path) });
  const base = JSON.parse(processFileAttributes(JSON.stringify(data))) as Partial<FileAttributes>;
  const key = base.accessPwd || accessKeyOf(data[0]) || null;
  const attributes: FileAttributes = {
    ...base,
    path,
    accessPwd: key,
    isShared: key !== null,
    publicUrl: key ? getPublicUrl(path, key, isDirectory) : null,
    viewerUrl: key ? getViewerUrl(path, key) : null,
    isUploadEnabled: false,
    uploadUrl: null,
    isWopiEdit: false,
    editUrl: null,
  };
  if (isDirectory && key) {
    try {
      const entries = await fileList(path, { filter: ALLOW_INDEX, showHidden: true });
      if (entries.some((e) => e.name === ALLOW_INDEX)) {
        attributes.isUploadEnabled = true;
        attributes.uploadUrl = getUploadUrl(path, key);
      }
    } catch {
      // Uploads count as off when the folder cannot be listed.
    }
  }
  if (!isDirectory && key && customValue(data[0], "wopiEdit") === "1") {
    attributes.isWopiEdit = true;
    attributes.editUrl = getEditUrl(path, key);
  }
  return attributes;
}

export async function setShared(
  path: string,
  on: boolean,
  isDirectory = false,
): Promise<{ isShared: boolean; key: string | null; publicUrl: string | null }> {
  const fileName = normalizeZenroPath(path);
  const key = on ? newAccessKey() : null;
  await fileAttrWrite(fileName, {
    body: key ? `<accessPwd><key>${key}</key></accessPwd>` : "<accessPwd/>",
  });
  if (isDirectory) await (on ? writeAllowIndex(fileName) : removeAllowIndex(fileName));
  return { isShared: on, key, publicUrl: key ? getPublicUrl(path, key, isDirectory) : null };
}

/** The existing access key, else (only when turning on) a new public link's key. */
async function linkKey(path: string, on: boolean): Promise<string | null> {
  const existing = (await getFileAttributes(path)).accessPwd;
  if (existing || !on) return existing;
  return (await setShared(path, true)).key;
}

const customAttr = (name: string, on: boolean) =>
  `<customAttr><${name}>${on ? 1 : 0}</${name}></customAttr>`;

export async function setUploadEnabled(
  path: string,
  on: boolean,
): Promise<{ isUploadEnabled: boolean; accessPwd: string | null; uploadUrl: string | null }> {
  const key = await linkKey(path, on);
  const fileName = normalizeZenroPath(path);
  await fileAttrWrite(fileName, { body: customAttr("uploadEnabled", on) });
  await (on ? writeAllowIndex(fileName) : removeAllowIndex(fileName));
  return { isUploadEnabled: on, accessPwd: key, uploadUrl: on ? getUploadUrl(path, key) : null };
}

export async function setWopiEdit(
  path: string,
  on: boolean,
): Promise<{ isWopiEdit: boolean; accessPwd: string | null; editUrl: string | null }> {
  const key = await linkKey(path, on);
  await fileAttrWrite(path, { body: customAttr("wopiEdit", on) });
  return { isWopiEdit: on, accessPwd: key, editUrl: on ? getEditUrl(path, key) : null };
}
