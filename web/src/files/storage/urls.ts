// Addresses of stored files: the session's own download, preview and upload
// addresses, and the sharing links that carry a file's access key.
import { peekZENROClient } from "../../core/client";
import { buildPublicUrl, buildUploadUrl, buildViewerUrl } from "../../core/engine";
import { encodeSegments, qualifiedUser, sessionUserName } from "./paths";

const KEY_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const KEY_LENGTH = 8;
// The largest multiple of the alphabet's size below 256: bytes above it are
// drawn again so that every character is equally likely.
const KEY_BYTE_LIMIT = 256 - (256 % KEY_ALPHABET.length);

/** A new access key: 8 letters and digits from the secure random source. */
export function newAccessKey(): string {
  let key = "";
  const bytes = new Uint8Array(KEY_LENGTH * 2);
  while (key.length < KEY_LENGTH) {
    crypto.getRandomValues(bytes);
    for (const b of bytes) {
      if (b < KEY_BYTE_LIMIT && key.length < KEY_LENGTH)
        key += KEY_ALPHABET[b % KEY_ALPHABET.length];
    }
  }
  return key;
}

const withSlash = (path: string) => (path.startsWith("/") ? path : "/" + path);
const withoutSlash = (path: string) => path.replace(/^\/+/, "");

function session(): { base: string; sid: string } | null {
  const client = peekZENROClient();
  const sid = client?.getSessionId() ?? "";
  return client && sid ? { base: client.getBaseUrl(), sid } : null;
}

export function getDownloadUrl(path: string): string | null {
  const s = session();
  return s ? `${s.base}/Session/${s.sid}/DOWNLOAD${encodeSegments(withSlash(path))}` : null;
}

export function getPreviewUrl(path: string): string | null {
  const s = session();
  return s ? `${s.base}/Session/${s.sid}/PRIVATE/${encodeSegments(withoutSlash(path))}` : null;
}

export function getFileDownloadUrl(path: string, sid: string, base: string): string | null {
  return sid ? `${base}/Session/${sid}/PRIVATE/${encodeSegments(withoutSlash(path))}` : null;
}

export function getFileUploadUrl(sid: string, base: string): string | null {
  return sid ? `${base}/Session/${sid}/UPLOAD/` : null;
}

interface UrlParams {
  origin: string;
  user: string;
  filePath: string;
  key: string;
}

function serverOrigin(): string {
  try {
    return new URL(peekZENROClient()?.getBaseUrl() ?? "").origin;
  } catch {
    return location.origin;
  }
}

/** The parts of a sharing link: another user's "~owner" path names that owner. */
function resolveUrlParams(path: string, key: string | null | undefined): UrlParams | null {
  if (!key) return null;
  let user = qualifiedUser(sessionUserName());
  if (!user) return null;
  let filePath = path;
  const owned = /^~([^/]*)(.*)$/s.exec(path);
  if (owned) [, user, filePath] = owned;
  return { origin: serverOrigin(), user, filePath: withoutSlash(filePath), key };
}

const PRIVATE = /^private(?:\/|$)/;

export function getPublicUrl(path: string, key: string | null, isDirectory = false): string | null {
  const p = resolveUrlParams(path, key);
  if (!p) return null;
  if (!isDirectory || !PRIVATE.test(p.filePath)) {
    return buildPublicUrl(p.origin, p.user, p.filePath, p.key);
  }
  // Each folder and the name are encoded whole: a "#" or "?" in a name must not end the path.
  const segments = p.filePath.slice("private/".length).split("/").map(encodeURIComponent);
  const name = segments.pop() ?? "";
  const folders = segments.length ? segments.join("/") + "/" : "";
  return `${p.origin}/filebrowser.wovk?subDir=~${p.user}/protected/${folders}pwd/${p.key}/${name}`;
}

export function getViewerUrl(path: string, key: string | null): string | null {
  const p = resolveUrlParams(path, key);
  return p ? buildViewerUrl(p.origin, p.user, p.filePath, p.key) : null;
}

export function getUploadUrl(path: string, key: string | null): string | null {
  const p = resolveUrlParams(path, key);
  return p ? buildUploadUrl(p.origin, p.user, p.filePath, p.key) : null;
}

export function getEditUrl(path: string, key: string | null): string | null {
  const p = resolveUrlParams(path, key);
  if (!p) return null;
  return `${p.origin}/sys/norvagw.wovk/edit/~${p.user}/${encodeSegments(p.filePath)}/pwd/${p.key}/`;
}
