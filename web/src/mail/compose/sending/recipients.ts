// Recipients of a composed message: the composer's address lists or texts
// as single entries, each read as an address with an optional display name.
import { splitAddresses } from "../../../core/engine";
import type { ImapAddress } from "../../imap/types";

export interface Recipient {
  address: string;
  name?: string;
}

/** The entries of a list as they are, of a text as the engine splits it; trimmed, empty ones dropped. */
export function recipientEntries(value: string | string[] | undefined): string[] {
  const entries = Array.isArray(value)
    ? value
    : value?.trim()
      ? (splitAddresses(value) as string[])
      : [];
  return entries.map((entry) => entry.trim()).filter(Boolean);
}

const NAMED = /^(?:"((?:[^"\\]|\\.)*)"|([^<>"]*?))\s*<([^<>]*)>$/;

/** One entry as {address, name}: a name and an address in angle brackets, else the bare address. */
export function parseRecipient(entry: string): Recipient | null {
  const named = NAMED.exec(entry);
  if (named) {
    const name = (named[1] ?? named[2] ?? "").replace(/\\(.)/g, "$1").trim();
    const address = named[3].trim();
    if (!address) return null;
    return name ? { address, name } : { address };
  }
  const inner = entry
    .slice(entry.lastIndexOf("<") + 1)
    .split(">")[0]
    .trim();
  const address = inner.includes("@") ? inner : entry;
  return address ? { address } : null;
}

export function parseRecipients(value: string | string[] | undefined): Recipient[] {
  return recipientEntries(value)
    .map(parseRecipient)
    .filter((r): r is Recipient => r !== null);
}

const VALID = /^[^\s@]+@[^\s@]+$/;

/** Recipients as the IMAP bridge takes them: {name, email}, entries without a valid address dropped. */
export function imapRecipients(value: string | string[] | undefined): ImapAddress[] {
  const out: ImapAddress[] = [];
  for (const entry of recipientEntries(value)) {
    const named = /^(.*?)\s*<([^<>]*)>\s*$/.exec(entry);
    const email = (named ? named[2] : entry).trim();
    if (!VALID.test(email)) continue;
    let name = named
      ? named[1]
          .trim()
          .replace(/^"+|"+$/g, "")
          .trim()
      : "";
    if (name.includes("<") || name.includes("@")) name = "";
    out.push({ name, email });
  }
  return out;
}
