// Writing server preferences: one prefsStore whose body holds an element per
// preference, values XML-escaped, an empty value as an empty element.
import { getZENROClient } from "../core/client";
import { updateCachedPref } from "../core/prefs";
import { escapeXml } from "../core/xml";

export type PrefEntry = readonly [name: string, value: unknown];

export function prefElement(name: string, value: unknown): string {
  const text = value === undefined || value === null ? "" : String(value);
  return text === "" ? `<${name}/>` : `<${name}>${escapeXml(text)}</${name}>`;
}

export async function sendPrefs(entries: readonly PrefEntry[]): Promise<void> {
  const body = entries.map(([name, value]) => prefElement(name, value)).join("");
  await getZENROClient().request("prefsStore", { body });
}

/** Stores the preferences and, once the server took them, the cached copies. */
export async function storePrefs(entries: readonly PrefEntry[]): Promise<void> {
  await sendPrefs(entries);
  for (const [name, value] of entries) updateCachedPref(name, value);
}
