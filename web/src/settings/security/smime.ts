// The account's S/MIME certificate and private key on the server: status,
// unlock and lock for the session, generation, import, export and the
// storage password. Passwords travel only in the requests and are never logged.
import { ref } from "vue";
import { bytesToBase64 } from "../../core/base64";
import { getZENROClient } from "../../core/client";
import { registerCleanup } from "../../core/cleanup";
import { isShellApp, shellInvoke } from "../../core/desktopBridge";
import type { ZENROElement } from "../../core/xml";

export interface SMIMECertificate {
  exists: boolean;
  email?: string;
  subject?: string;
  issuer?: string;
  validFrom?: string;
  validTo?: string;
}

export const EXPORT_FILE_NAME = "CertAndKey.pfx";

/** Set after an unlock or a generation in this session, cleared by a lock. */
export const smimeKeyUnlocked = ref(false);

registerCleanup("smime-keyUnlocked", () => {
  smimeKeyUnlocked.value = false;
});

/** "KEY=value, …" of a name element, keys upper-cased, in element order. */
function distinguishedName(el: ZENROElement | undefined): string {
  if (!el) return "";
  if (!el._children?.length) return el._text?.trim() ?? "";
  return el._children.map((c) => `${c._tagName.toUpperCase()}=${c._text ?? ""}`).join(", ");
}

/** "YYYYMMDDTHHMMSS" (UTC) as an ISO date with a trailing "Z"; "" when unreadable. */
function certificateDate(el: ZENROElement | undefined): string {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})/.exec(el?._text?.trim() ?? "");
  return m ? `${m[1]}-${m[2]}-${m[3]}T${m[4]}:${m[5]}:${m[6]}Z` : "";
}

export async function getSMIMECertificate(): Promise<SMIMECertificate> {
  try {
    const { data } = await getZENROClient().request("SMIMEGet", { type: "certificate" });
    const cert = data.find((el) => el._tagName === "certificate" || el._tagName === "x509");
    if (!cert) return { exists: false };
    const nested = cert._children?.find((c) => c._tagName === "x509");
    const fields = (nested ?? cert)._children ?? [];
    const field = (tag: string) => fields.find((c) => c._tagName === tag);
    return {
      exists: true,
      email: typeof cert.subject === "string" ? cert.subject : "",
      subject: distinguishedName(field("subject")),
      issuer: distinguishedName(field("issuer")),
      validFrom: certificateDate(field("validFrom")),
      validTo: certificateDate(field("validTill")),
    };
  } catch (err) {
    console.warn("[SMIME] certificate not read:", err);
    return { exists: false };
  }
}

/** Runs one request; whether the server took it. */
async function attempt(what: string, op: string, params: Record<string, string>) {
  try {
    await getZENROClient().request(op, params);
    return true;
  } catch (err) {
    console.error(`[SMIME] ${what} failed:`, err);
    return false;
  }
}

export function importSMIMECertificate(
  pfxBase64: string,
  filePassword: string,
  storagePassword: string,
): Promise<boolean> {
  return attempt("import", "SMIMESet", {
    mode: "add",
    password: storagePassword,
    filePassword,
    body: `<PFX><base64>${pfxBase64}</base64></PFX>`,
  });
}

export const generateSMIMECertificate = (password: string) =>
  attempt("generate", "SMIMESet", { mode: "new", password });

/** Unlocks the user's private key for the session; false when refused. */
export async function unlockSMIME(password: string): Promise<boolean> {
  const done = await attempt("unlock", "SMIMEUnlock", { password });
  if (done) smimeKeyUnlocked.value = true;
  return done;
}

export async function lockSMIME(): Promise<boolean> {
  const done = await attempt("lock", "SMIMELock", {});
  if (done) smimeKeyUnlocked.value = false;
  return done;
}

/** The bytes of a chosen PFX/P12 file as base64, for the import. */
export async function pfxFileToBase64(file: Blob): Promise<string> {
  return bytesToBase64(new Uint8Array(await file.arrayBuffer()));
}

export const modifySMIMEPassword = (password: string) =>
  attempt("storage password change", "SMIMEModifyPassword", { password });

export function getSMIMEExportURL(password: string): string {
  const client = getZENROClient();
  return (
    `${client.getSessionURLBase()}Session/${client.getSessionId()}/${EXPORT_FILE_NAME}` +
    `?PFXPassword=${encodeURIComponent(password)}`
  );
}

/**
 * Saves the key and certificate as "CertAndKey.pfx": the desktop program
 * through its save dialog, the browser as a download.
 */
export async function exportSMIMECertificate(password: string): Promise<void> {
  const url = getSMIMEExportURL(password);
  if (isShellApp()) {
    await shellInvoke("download_to_disk", { url, suggestedFilename: EXPORT_FILE_NAME });
    return;
  }
  const link = document.createElement("a");
  link.href = url;
  link.download = EXPORT_FILE_NAME;
  document.body.appendChild(link);
  link.click();
  link.remove();
}
