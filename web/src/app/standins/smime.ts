// Stand-in for the S/MIME settings until they land: the unlock asks the
// server; certificates are only logged.
import { getZENROClient } from "../../core/client";

/** Unlocks the user's private key for the session; false when refused. */
export async function unlockSMIME(password: string): Promise<boolean> {
  try {
    await getZENROClient().request("SMIMEUnlock", { password });
    return true;
  } catch (err) {
    console.error("[SMIME] unlock failed:", err);
    return false;
  }
}

export async function takeCertificate(
  address: string,
  name: string,
  certificate: string,
  contactUid: string,
): Promise<void> {
  void [name, certificate, contactUid];
  console.warn(`[S/MIME] certificate of ${address} not stored: not available yet`);
}
