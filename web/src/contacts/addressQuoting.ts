// Addresses handed to recipient fields: a display name holding "," or ";"
// would split the list into two recipients, so it is quoted.
import { quoteName } from "../mail/api/summary";

/** "name <address>" with the name quoted when needed; anything else unchanged. */
export function ensureAddressQuoted(address: string): string {
  const match = /^\s*(.*?)\s*<([^<>]*)>\s*$/.exec(address);
  if (!match || !match[1] || match[1].startsWith('"')) return address;
  return `${quoteName(match[1])} <${match[2]}>`;
}
