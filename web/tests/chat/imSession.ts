// User A's chat store against the test server, and other users' sessions
// driven by the test as their own clients would.
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach } from "vitest";
import { useIMStore } from "../../src/chat/store";
import { initZENROClient } from "../../src/core/client";
import { useEngine } from "../helpers/engineFiles";
import { openSession, useZenroServer, type ZenroServer } from "../helpers/zenroServer";

type ImUser = { roster?: unknown; imRequests?: unknown; presence?: unknown; profile?: string };

export function useImServer() {
  const { server } = useZenroServer();
  useEngine();
  beforeEach(() => {
    setActivePinia(createPinia());
    for (const user of server().users.values()) {
      const im = user as unknown as ImUser;
      delete im.roster;
      delete im.imRequests;
      delete im.presence;
    }
  });
  afterEach(() => useIMStore().reset());
  return { server };
}

export const imUser = (server: ZenroServer, name: string) =>
  server.users.get(name) as unknown as ImUser & {
    roster?: Record<string, { name: string; groups: string[]; subscription: string }>;
    imRequests?: string[];
  };

export async function signedIn(server: ZenroServer, user = "ann") {
  const client = initZENROClient({ baseUrl: server.url });
  await client.login(user, user + "-pass");
  return client;
}

/** The request elements of one op the page's client sent, without their request ids. */
export function sentBy(server: ZenroServer, urlID: string, op: string): string[] {
  return server.requests
    .filter((r) => r.path === `/Session/${urlID}/sync`)
    .flatMap((r) => r.body.match(new RegExp(`<${op}\\b[^>]*?(/>|>.*?</${op}>)`, "g")) ?? [])
    .map((item) => item.replace(/ id="[^"]*"/, ""));
}

/** Another user's session, bound for messages and presence. */
export async function peerSession(server: ZenroServer, name: string) {
  const session = await openSession(server, name, name + "-pass");
  let next = 0;
  const send = (xml: string) => session.sync(xml.replace(/^<(\w+)/, `<$1 id="p${++next}"`));
  await send('<signalBind clientID="test" readIM="yes" presence="yes"/>');
  return {
    urlID: session.urlID,
    send,
    say: (to: string, text: string) => send(`<sendIM peer="${to}"><body>${text}</body></sendIM>`),
    state: (to: string, state: string) =>
      send(
        `<sendIM peer="${to}"><${state} xmlns="http://jabber.org/protocol/chatstates"/></sendIM>`,
      ),
    /** The elements pushed to this session so far. */
    received: () => server.sessions.get(session.urlID)!.asyncQueue.map((e) => e.xml),
  };
}
