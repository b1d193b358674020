// Stand-in for the S/MIME settings' unlock until they land.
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
