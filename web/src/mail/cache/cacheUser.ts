// The cache user and the encoding of cached values. The encoding is JSON in
// base64 so that records are opaque to casual inspection; it is not a cipher.

const NOT_INITIALIZED = "Encryption not initialized";

let cacheUser: string | null = null;

/** Sets the user whose cache entries are read and written. */
export function setCacheUsername(user: string): void {
  cacheUser = user || null;
}

export async function initCacheEncryption(user: string): Promise<void> {
  setCacheUsername(user);
}

export function clearCacheEncryption(): void {
  cacheUser = null;
}

export function isEncryptionReady(): boolean {
  return cacheUser !== null;
}

export function getEncryptedUsername(): string | null {
  return cacheUser;
}

/**
 * JSON text of a value without the reactive bookkeeping keys of the view
 * layer and without any object met a second time (which also breaks cycles).
 */
function plainJson(value: unknown): string {
  const seen = new WeakSet<object>();
  return JSON.stringify(value, (key, v: unknown) => {
    if (key.startsWith("__v_") || key === "__ob__") return undefined;
    if (v !== null && typeof v === "object") {
      if (seen.has(v)) return undefined;
      seen.add(v);
    }
    return v;
  });
}

function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function encryptData(value: unknown): string {
  if (cacheUser === null) throw new Error(NOT_INITIALIZED);
  return bytesToBase64(new TextEncoder().encode(plainJson(value)));
}

/** The decoded value, or null when the text does not decode. */
export function decryptData<T = unknown>(text: string): T | null {
  if (cacheUser === null) throw new Error(NOT_INITIALIZED);
  try {
    const json = new TextDecoder("utf-8", { fatal: true }).decode(base64ToBytes(text));
    return JSON.parse(json) as T;
  } catch {
    console.error("[Cache Crypto] Decryption failed (wrong key or corrupted)");
    return null;
  }
}
