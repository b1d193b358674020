// The recipient fields as a composer opens them: every entry read for a
// named address or bare addresses, unreadable and repeated ones dropped,
// and the sender's own address taken out of a reply's fields.
import { isOwnAddress } from "../replyForward";

// A quoted name may hold separators; an unquoted one stops at them, so a
// bare address before a named one is not swallowed into its name.
const ENTRY = /(?:"([^"]*)"|([^"<>,;]*?))\s*<([^\s<>@]+@[^\s<>]+)>|([^\s<>,;"]+@[^\s<>,;"]+)/g;

const lower = (text: string) => text.trim().toLowerCase();

/** The addresses of one entry, each as "name <address>" or the bare address. */
function readEntry(entry: string): Array<{ address: string; text: string }> {
  const found: Array<{ address: string; text: string }> = [];
  for (const m of entry.matchAll(ENTRY)) {
    if (m[4] !== undefined) {
      found.push({ address: m[4], text: m[4] });
      continue;
    }
    const address = m[3];
    const name = (m[1] ?? m[2] ?? "").trim();
    const usable = name !== "" && !/[@<>]/.test(name);
    found.push({ address, text: usable ? `${name} <${address}>` : address });
  }
  return found;
}

/**
 * One field's entries normalised; `ownAddress`, when given, is left out by
 * equal address in any case (never by containment).
 */
export function normalizeRecipients(entries: readonly string[], ownAddress = ""): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const entry of entries) {
    for (const { address, text } of readEntry(entry)) {
      const key = lower(address);
      if (seen.has(key) || isOwnAddress(address, ownAddress)) continue;
      seen.add(key);
      out.push(text);
    }
  }
  return out;
}

/** The bare address of a recipient text: between angle brackets, else the whole text. */
export function recipientAddress(text: string): string {
  const m = /<([^<>]*)>/.exec(text);
  return (m ? m[1] : text).trim();
}
