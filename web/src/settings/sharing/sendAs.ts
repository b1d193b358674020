// Sending as accounts that granted the user that: the grantors, the ones the
// user switched off, and the ones whose sent copies go to the user's own
// Sent box, all kept in server preferences.
import { t } from "../../app/i18n";
import { getPrefs } from "../../core/prefs";
import { storePrefs } from "../prefsStore";
import { checkSentBoxAccess } from "./accessRightsHelper";

export interface SendAsIdentity {
  email: string;
  realName?: string;
  sentBox?: string;
  [field: string]: unknown;
}

const DISABLED = "NorvaSendAsDisabled";
const OWN_SENT = "NorvaSendAsUseOwnSent";

const pref = (name: string): string => {
  const value = getPrefs()[name];
  return typeof value === "string" ? value : "";
};

const commaList = (value: string): string[] =>
  value
    .split(",")
    .map((entry) => entry.trim())
    .filter(Boolean);

export function getAllSendAsIdentities(): SendAsIdentity[] {
  try {
    const list: unknown = JSON.parse(pref("NorvaSendAsGrantors") || "[]");
    if (!Array.isArray(list)) return [];
    return (list as unknown[]).filter(
      (g): g is SendAsIdentity =>
        Boolean(g) && typeof g === "object" && typeof (g as SendAsIdentity).email === "string",
    );
  } catch {
    return [];
  }
}

export const getSendAsDisabled = (): string[] => commaList(pref(DISABLED));
export const getSendAsUseOwnSent = (): string[] => commaList(pref(OWN_SENT));

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const contains = (list: string[], address: string) => list.some((entry) => same(entry, address));

/** The list with the address in or out; unchanged when it already is. */
function toggled(list: string[], address: string, present: boolean): string[] {
  if (contains(list, address) === present) return list;
  return present ? [...list, address] : list.filter((entry) => !same(entry, address));
}

/** Switches sending as the grantor on or off; stored at once. */
export async function setSendAsEnabled(address: string, enabled: boolean): Promise<void> {
  await storePrefs([[DISABLED, toggled(getSendAsDisabled(), address, !enabled).join(",")]]);
}

/**
 * Sends the copies of mail sent as the grantor to the user's own Sent box,
 * or back to the grantor's, which needs write access there: without it the
 * answer is the refusal text and nothing changes.
 */
export async function setSendAsUseOwnSent(
  grantor: SendAsIdentity,
  useOwn: boolean,
): Promise<{ ok: true } | { ok: false; error: string }> {
  const sentBox = grantor.sentBox ?? "";
  if (!useOwn && !(await checkSentBoxAccess(grantor.email, sentBox))) {
    return { ok: false, error: t("settings.sendAsAccessError", grantor.email, sentBox) };
  }
  await storePrefs([[OWN_SENT, toggled(getSendAsUseOwnSent(), grantor.email, useOwn).join(",")]]);
  return { ok: true };
}

/**
 * Moves every grantor whose Sent box the user can no longer write to the
 * own-Sent list (stored); answers the addresses moved.
 */
export async function reconcileSendAsSentBoxes(): Promise<string[]> {
  const own = getSendAsUseOwnSent();
  const candidates = getAllSendAsIdentities().filter((g) => g.sentBox && !contains(own, g.email));
  const access = await Promise.all(
    candidates.map((g) => checkSentBoxAccess(g.email, g.sentBox as string)),
  );
  const moved = candidates.filter((_, i) => !access[i]).map((g) => g.email);
  if (moved.length > 0) await storePrefs([[OWN_SENT, [...own, ...moved].join(",")]]);
  return moved;
}
