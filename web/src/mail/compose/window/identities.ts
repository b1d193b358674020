// The senders a composer offers: the user's own server account, the send-as
// grantors still switched on, and the external IMAP accounts that can send;
// with the key their signatures are stored under and their S/MIME defaults.
import { getAccountName, getRealName, getPrefs } from "../../../core/prefs";
import {
  getAllSendAsIdentities,
  getSendAsDisabled,
  getSendAsUseOwnSent,
  type SendAsIdentity,
} from "../../../settings/sharing/sendAs";
import type { ImapAccount } from "../../imap/types";

export const IMAP_PREFIX = "imap:";

/** One choice of the "From" selector; `value` "" is the user's own account. */
export interface ComposerIdentity {
  value: string;
  label: string;
  kind: "own" | "sendAs" | "imap";
  sendAs?: SendAsIdentity;
  account?: ImapAccount;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const labelOf = (name: string, address: string) => (name ? `${name} <${address}>` : address);

/** The send-as grantors without the disabled ones; those filed in the user's own Sent lose their Sent folder. */
export function sendAsIdentities(): SendAsIdentity[] {
  const disabled = getSendAsDisabled();
  const ownSent = getSendAsUseOwnSent();
  return getAllSendAsIdentities()
    .filter((g) => !disabled.some((d) => same(d, g.email)))
    .map((g) => (ownSent.some((o) => same(o, g.email)) ? { ...g, sentBox: "" } : g));
}

export function composerIdentities(imapAccounts: readonly ImapAccount[]): ComposerIdentity[] {
  const own: ComposerIdentity = {
    value: "",
    label: labelOf(getRealName(), getAccountName()),
    kind: "own",
  };
  const grantors = sendAsIdentities().map((g): ComposerIdentity => ({
    value: g.email,
    label: labelOf(g.realName ?? "", g.email),
    kind: "sendAs",
    sendAs: g,
  }));
  const imap = imapAccounts
    .filter((a) => a.imap_host)
    .map((a): ComposerIdentity => ({
      value: IMAP_PREFIX + a.id,
      label: labelOf(a.name, a.email),
      kind: "imap",
      account: a,
    }));
  return [own, ...grantors, ...imap];
}

/** The "From" a composer starts with: the entry's, else the active IMAP account in IMAP mode, else own. */
export function initialIdentity(
  entryFrom: string | undefined,
  imap: { isImapMode: boolean; activeAccountId: string | null },
): string {
  if (entryFrom !== undefined) return entryFrom;
  if (imap.isImapMode && imap.activeAccountId) return IMAP_PREFIX + imap.activeAccountId;
  return "";
}

export const isImapIdentity = (value: string) => value.startsWith(IMAP_PREFIX);
export const imapAccountIdOf = (value: string) => value.slice(IMAP_PREFIX.length);

/** The key the identity's signature is stored under. */
export function identityKey(
  value: string,
  imap: { isImapMode: boolean; activeAccountId: string | null },
): string {
  if (value) return value.toLowerCase();
  if (imap.isImapMode && imap.activeAccountId) return IMAP_PREFIX + imap.activeAccountId;
  return getAccountName().toLowerCase();
}

export interface SmimeChoice {
  signMessage: boolean;
  encryptMessage: boolean;
}

/** Signing and encryption as the preferences set them for the server account. */
export function smimePreferenceDefaults(): SmimeChoice {
  const prefs = getPrefs();
  return {
    signMessage: prefs.SendMailSigned === "YES",
    encryptMessage: prefs.SendMailEncrypted === "YES",
  };
}

/** An IMAP account signs exactly when it has a certificate file, and never encrypts. */
export function smimeImapDefaults(account: ImapAccount | undefined): SmimeChoice {
  return { signMessage: Boolean(account?.smime_p12_path), encryptMessage: false };
}
