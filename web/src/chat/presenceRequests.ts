// Publishing the user's own presence, and the server's bulk presence lookup
// of other accounts.

import { getZENROClient, peekZENROClient } from "../core/client";
import { updateCachedPref } from "../core/prefs";
import { escapeXmlText } from "../core/xml";

export interface PresenceSetOptions {
  statusText?: string;
  priority?: number | string;
  /** Also store the state in the preferences, for the next sign-in and the other clients. */
  persist?: boolean;
}

export interface AccountPresence {
  presence: string;
  status: string;
}

const LOOKUP_SCRIPT = "sessionadmin.wovk";

/** An element holding the escaped text, written empty when there is none. */
function textElement(tag: string, text: string, attributes = ""): string {
  return text ? `<${tag}${attributes}>${escapeXmlText(text)}</${tag}>` : `<${tag}${attributes}/>`;
}

function presencePrefsXml(state: string, statusText: string): string {
  return (
    textElement("NorvaPresence", state) +
    "<presence>" +
    textElement("subKey", state, ' key="presence"') +
    textElement("subKey", statusText, ' key="status"') +
    '<subKey key="statusHistory"/>' +
    "</presence>"
  );
}

/**
 * Publishes a presence state; a refusal reaches the caller. Unless persist is
 * false the state is then stored in the preferences, where a failure is only
 * logged.
 */
export async function presenceSet(state: string, options: PresenceSetOptions = {}): Promise<void> {
  const { statusText = "", priority, persist = true } = options;
  const client = getZENROClient();
  await client.request("presenceSet", {
    priority: priority === undefined ? undefined : String(priority),
    body: textElement("presence", state) + textElement("status", statusText),
  });
  if (!persist) return;
  try {
    await client.request("prefsStore", { body: presencePrefsXml(state, statusText) });
  } catch (err) {
    console.error("[Presence] storing the presence preferences failed:", err);
  }
  updateCachedPref("NorvaPresence", state);
  updateCachedPref("CanonicalPresence", state);
}

function readEntry(entry: unknown): AccountPresence | null {
  if (!entry || typeof entry !== "object" || Array.isArray(entry) || "error" in entry) return null;
  const { presence, status } = entry as { presence?: unknown; status?: unknown };
  const pair = Array.isArray(presence) ? (presence as unknown[]) : [presence, status];
  const [state, text] = pair;
  return {
    presence: typeof state === "string" && state ? state : "offline",
    status: typeof text === "string" ? text : "",
  };
}

/**
 * Asks the server's presence script for the presence of each address; an
 * address the script cannot answer is left out, and any failure gives {}.
 */
export async function getAccountPresence(
  addresses: string[],
): Promise<Record<string, AccountPresence>> {
  const client = peekZENROClient();
  const session = client?.getSessionId() ?? "";
  if (!client || !session || addresses.length === 0) return {};
  const form = new URLSearchParams({
    session,
    op: "getAccountPresence",
    paramType: "json",
    param: JSON.stringify(addresses),
  });
  try {
    // The server's origin, not the page's: inside the desktop program the
    // page comes from the program's own scheme.
    const response = await fetch(client.getSessionURLBase() + LOOKUP_SCRIPT, {
      method: "POST",
      body: form,
    });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const answer: unknown = await response.json();
    const result: Record<string, AccountPresence> = {};
    if (!answer || typeof answer !== "object" || Array.isArray(answer)) return result;
    for (const [address, entry] of Object.entries(answer)) {
      const presence = readEntry(entry);
      if (presence) result[address] = presence;
    }
    return result;
  } catch (err) {
    console.warn("[Presence] presence lookup failed:", err);
    return {};
  }
}
