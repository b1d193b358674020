// Access codes of polls and content blocks: drawn uniformly from a secure
// random source, since whoever holds one can read and answer the item.

const ALPHANUMERIC = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Without look-alikes (I, L, O, 0, 1): read aloud or typed from a printout.
const RESOLVE_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

/** `length` characters of `alphabet`, each uniform (bytes past the last whole round are redrawn). */
export function randomFrom(alphabet: string, length: number): string {
  const limit = 256 - (256 % alphabet.length);
  let out = "";
  while (out.length < length) {
    for (const byte of crypto.getRandomValues(new Uint8Array(length * 2))) {
      if (byte < limit && out.length < length) out += alphabet[byte % alphabet.length];
    }
  }
  return out;
}

export function generateAccessPwd(): string {
  return randomFrom(ALPHANUMERIC, 12);
}

export function generateResolveCode(): string {
  return randomFrom(RESOLVE_ALPHABET, 4) + "-" + randomFrom(RESOLVE_ALPHABET, 4);
}
