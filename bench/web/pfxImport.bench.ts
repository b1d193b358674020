// Importing a 10 MB PFX file in the security settings: reading the chosen
// file and turning it into base64 (the page's main-thread work), and the
// whole import with the request to the test server in the same process.
import { Blob as NodeBlob } from "node:buffer";
import { afterAll, bench, describe } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { initZENROClient } from "../../web/src/core/client";
import { importSMIMECertificate, pfxFileToBase64 } from "../../web/src/settings/security/smime";

console.log = () => {};
console.warn = () => {};

const SIZE = 10 * 1024 * 1024;
const bytes = new Uint8Array(SIZE);
for (let i = 0; i < SIZE; i++) bytes[i] = (i * 2654435761) >>> 24;
// jsdom's Blob cannot be read as bytes; the browser's and Node's can.
const file = new NodeBlob([bytes], { type: "application/x-pkcs12" }) as unknown as Blob;

const server = await startZenroServer();
const client = initZENROClient({ baseUrl: server.url });
await client.login("ann", "ann-pass");
afterAll(async () => {
  client.intentionalLogout = true;
  await client.logout();
  await server.close();
});

describe("PFX import of 10 MB", () => {
  bench("read and base64", async () => {
    await pfxFileToBase64(file);
  });

  bench("read, base64 and SMIMESet request", async () => {
    const ok = await importSMIMECertificate(await pfxFileToBase64(file), "pfx-pass", "store-pass");
    if (!ok) throw new Error("import refused");
  });
});
