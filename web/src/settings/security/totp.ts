// The one-time-code check of the set-up and the enforcement switch, done in
// the page (RFC 6238, HMAC-SHA-1, 30-second steps, six digits), and the
// base32 text an authenticator app is given.

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
const STEP_SECONDS = 30;
const DIGITS = 1_000_000;

/** Base32 of the bytes, without padding; the last group is filled with zero bits. */
export function base32Encode(bytes: Uint8Array): string {
  let out = "";
  let bits = 0;
  let value = 0;
  for (const byte of bytes) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += ALPHABET[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += ALPHABET[(value << (5 - bits)) & 31];
  return out;
}

/**
 * The bytes of a base32 text: spaces and "=" go, letters are upper-cased,
 * other characters are skipped, and bits short of a full byte are dropped.
 */
export function base32Decode(text: string): Uint8Array<ArrayBuffer> {
  const out: number[] = [];
  let bits = 0;
  let value = 0;
  for (const char of text.replace(/[\s=]/g, "").toUpperCase()) {
    const index = ALPHABET.indexOf(char);
    if (index < 0) continue;
    value = ((value << 5) | index) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return new Uint8Array(out);
}

/** The server's raw secret (base64) as the base32 text the user types into an app. */
export function rawSecretToBase32(base64: string): string {
  return base32Encode(new TextEncoder().encode(atob(base64.trim())));
}

async function codeAt(key: CryptoKey, counter: number): Promise<string> {
  const message = new DataView(new ArrayBuffer(8));
  message.setUint32(0, Math.floor(counter / 2 ** 32));
  message.setUint32(4, counter >>> 0);
  const mac = new Uint8Array(await crypto.subtle.sign("HMAC", key, message.buffer));
  const offset = mac[mac.length - 1] & 0x0f;
  const binary = new DataView(mac.buffer, offset, 4).getUint32(0) & 0x7fffffff;
  return String(binary % DIGITS).padStart(6, "0");
}

/**
 * Whether the code is the secret's code of the current 30-second step or of
 * up to `window` steps before or after it. Only the ends of the code are
 * trimmed. Any failure answers false.
 */
export async function verifyTotpCode(secret: string, code: string, window = 1): Promise<boolean> {
  try {
    const wanted = code.trim();
    const key = await crypto.subtle.importKey(
      "raw",
      base32Decode(secret),
      { name: "HMAC", hash: "SHA-1" },
      false,
      ["sign"],
    );
    const step = Math.floor(Date.now() / 1000 / STEP_SECONDS);
    for (let offset = -window; offset <= window; offset++) {
      if ((await codeAt(key, step + offset)) === wanted) return true;
    }
    return false;
  } catch {
    return false;
  }
}
