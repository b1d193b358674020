// The time-based one-time code as second sign-in factor, kept on the server:
// the secret in the preference `TOTP` (made by the server's script "totp"),
// its enforcement through the access-rights helper, and the recovery address
// in the preference `RecoverPassword`. Secrets and passwords are never logged.
import { getZENROClient } from "../../core/client";
import type { ZENROElement } from "../../core/xml";
import { getX2AuthStatus, setX2Auth } from "../sharing/accessRightsHelper";
import { rawSecretToBase32, verifyTotpCode } from "./totp";

export interface TwoFactorInfo {
  enabled: boolean;
  type: "totp" | "none";
  setupRequired: false;
}

const childText = (el: ZENROElement, tag: string): string =>
  el._children?.find((c) => c._tagName === tag)?._text ?? "";

/** The text of one preference from a prefsRead of its name; "" when it has none. */
async function readPref(name: string): Promise<string> {
  const { data } = await getZENROClient().request("prefsRead", { body: `<name>${name}</name>` });
  const prefs = data.find((el) => el._tagName === "prefs");
  return prefs ? childText(prefs, name) : "";
}

export async function getTwoFactorInfo(): Promise<TwoFactorInfo> {
  try {
    const enabled = (await readPref("TOTP")) !== "";
    return { enabled, type: enabled ? "totp" : "none", setupRequired: false };
  } catch (err) {
    console.warn("[TOTP] two-factor state not read:", err);
    return { enabled: false, type: "none", setupRequired: false };
  }
}

/** The base64 text the script "totp" answers, in the reply or one level down. */
async function runTotpScript(op: string): Promise<string> {
  const { data } = await getZENROClient().request("runScript", {
    fileName: "totp",
    body: `<subKey key="op">${op}</subKey>`,
  });
  for (const el of data) {
    if (el._tagName === "base64" && el._text) return el._text.trim();
    const nested = childText(el, "base64").trim();
    if (nested) return nested;
  }
  return "";
}

/**
 * Makes (or reads back) the secret on the server: the QR picture as base64
 * PNG and the secret as base32; null when the server gives no picture.
 */
export async function setupTotp(): Promise<{ secret: string; qrBase64: string } | null> {
  try {
    const qrBase64 = await runTotpScript("genQRCode");
    if (!qrBase64) {
      console.warn("[setupTotp] No QR code in response");
      return null;
    }
    const raw = await runTotpScript("getRawPwd");
    return { secret: raw ? rawSecretToBase32(raw) : "", qrBase64 };
  } catch (err) {
    console.error("[setupTotp] failed:", err);
    return null;
  }
}

/** The secret alone, for checking a code when the set-up is not in memory; "" when none. */
export async function fetchTotpSecret(): Promise<string> {
  try {
    const raw = await runTotpScript("getRawPwd");
    return raw ? rawSecretToBase32(raw) : "";
  } catch (err) {
    console.warn("[TOTP] secret not read:", err);
    return "";
  }
}

export function confirmTotp(secret: string, code: string): Promise<boolean> {
  return verifyTotpCode(secret, code);
}

export async function clearTotp(): Promise<boolean> {
  try {
    await getZENROClient().request("prefsStore", { body: "<TOTP/>" });
    return true;
  } catch (err) {
    console.error("[TOTP] not cleared:", err);
    return false;
  }
}

export async function getX2AuthEnforced(): Promise<boolean> {
  try {
    return (await getX2AuthStatus()).enforced;
  } catch (err) {
    console.warn("[TOTP] enforcement not read:", err);
    return false;
  }
}

export async function setX2AuthEnforced(on: boolean): Promise<boolean> {
  try {
    return (await setX2Auth(on)).success;
  } catch (err) {
    console.error("[TOTP] enforcement not changed:", err);
    return false;
  }
}

export async function getFallbackEmail(): Promise<string> {
  try {
    return await readPref("RecoverPassword");
  } catch (err) {
    console.warn("[TOTP] recovery address not read:", err);
    return "";
  }
}

export async function setFallbackEmail(address: string, currentPassword: string): Promise<boolean> {
  try {
    await getZENROClient().request("passwordModify", {
      oldPassword: currentPassword,
      recoveryEmail: address,
    });
    return true;
  } catch (err) {
    console.error("[TOTP] recovery address not saved:", err);
    return false;
  }
}
