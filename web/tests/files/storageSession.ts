import { initZENROClient } from "../../src/core/client";
import type { ZenroServer } from "../helpers/zenroServer";

/** Signs a fixture user in on the test server; answers the client. */
export async function signIn(server: ZenroServer, user = "ann") {
  const client = initZENROClient({ baseUrl: server.url });
  await client.login(user, `${user}-pass`);
  return client;
}

/** The requests of one op the server received, in order, without their ids. */
export function sentOps(server: ZenroServer, op: string): string[] {
  const pattern = new RegExp(`<${op}\\b[^>]*?(?:/>|>.*?</${op}>)`, "gs");
  return server
    .syncBodies()
    .flatMap((body) => body.match(pattern) ?? [])
    .map((text) => text.replace(/ id="[^"]*"/, ""));
}
