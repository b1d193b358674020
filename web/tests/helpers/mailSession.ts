import { parseXml, type XmlElement } from "../../../testing/zenro-server/xml.mjs";
import { initZENROClient } from "../../src/core/client";
import { clearPrefsCache, readPrefs } from "../../src/core/prefs";
import { clearFolderCache } from "../../src/mail/api/folders";
import type { ZenroServer } from "./zenroServer";

/**
 * Signs a fixture user in with the given server preferences (element texts
 * by name), starts with no folder handles and an empty request log.
 */
export async function signInMail(
  server: ZenroServer,
  { user = "ann", password = "ann-pass", prefs = {} } = {},
) {
  window.dispatchEvent(new Event("norva-zenro-logout"));
  const fixtureUser = server.users.get(user) as unknown as { prefs?: Record<string, string> };
  fixtureUser.prefs = Object.fromEntries(
    Object.entries(prefs).map(([name, value]) => [name, `<${name}>${value}</${name}>`]),
  );
  const client = initZENROClient({ baseUrl: server.url });
  await client.login(user, password);
  clearPrefsCache();
  await readPrefs();
  clearFolderCache();
  server.requests.length = 0;
  return client;
}

/** Every request item posted to the sync URL since sign-in, in order. */
export function sentItems(server: ZenroServer, op?: string): XmlElement[] {
  return server
    .syncBodies()
    .flatMap((body) => parseXml(body).children)
    .filter((item) => op === undefined || item.tag === op);
}

/** The op names posted, in order. */
export const sentOps = (server: ZenroServer): string[] => sentItems(server).map((i) => i.tag);

/** The UIDs of a request item's body. */
export const bodyUids = (item: XmlElement): string[] =>
  item.children.filter((c) => c.tag === "UID").map((c) => c.text);
