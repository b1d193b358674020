// The password-recovery request of the sign-in screen: the server mails the
// user a way to set a new password.
import { escapeXml } from "../../core/xml";

/** null: the request was accepted; else the server's error text, or "" when it gave none. */
export type RecoveryOutcome = null | string;

const ENTITIES: Record<string, string> = {
  "&amp;": "&",
  "&lt;": "<",
  "&gt;": ">",
  "&quot;": '"',
  "&apos;": "'",
};

function unescapeAttribute(value: string): string {
  return value.replace(/&(amp|lt|gt|quot|apos);/g, (entity) => ENTITIES[entity]);
}

/** The domain the account belongs to: after the user name's "@", else the server's host. */
export function recoveryDomain(base: string, user: string): string {
  const at = user.indexOf("@");
  if (at >= 0) return user.slice(at + 1);
  try {
    return new URL(base).hostname;
  } catch {
    return "";
  }
}

export function recoveryDocument(base: string, user: string): string {
  const domain = escapeXml(recoveryDomain(base, user));
  return `<ZENRO><recoverPassword id='0' domain='${domain}' userName='${escapeXml(user)}' /></ZENRO>`;
}

/** Sends the request; a network failure rejects. */
export async function requestPasswordRecovery(
  serverUrl: string,
  user: string,
): Promise<RecoveryOutcome> {
  const base = serverUrl.replace(/\/+$/, "");
  const response = await fetch(base + "/zenroLogin/", {
    method: "POST",
    headers: { "Content-Type": "text/xml" },
    body: recoveryDocument(base, user),
  });
  const reply = await response.text();
  if (!reply.includes("errorText")) return null;
  const match = /errorText="([^"]*)"/.exec(reply);
  return match ? unescapeAttribute(match[1]) : "";
}
