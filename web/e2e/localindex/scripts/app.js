// Signs in to the test server named in the address and opens the server-built
// mail index as the front end does, sql.js coming from this script's
// directory; the browser test drives it through `window.indexLab`.
import { initZENROClient } from "../../../src/core/client.ts";
import { initEngine } from "../../../src/core/engine.ts";
import * as index from "../../../src/mail/localindex/index.ts";

const server = new URLSearchParams(globalThis.location.search).get("server");

async function open() {
  const ready = await index.initLocalIndex();
  return {
    ready,
    rows: index.localIndexRowCount.value,
    error: index.localIndexError.value,
  };
}

const keys = (hits) => hits.map((h) => `${h.mailbox}:${h.uid}`).sort();

globalThis.indexLab = {
  async signIn() {
    await initEngine();
    const client = initZENROClient({ baseUrl: server });
    await client.login("ann", "ann-pass");
  },
  open,
  close: () => index.closeLocalIndex(),
  remove: () => index.deleteLocalIndex(),
  search: (query, options) => keys(index.searchLocal(query, options)),
};
