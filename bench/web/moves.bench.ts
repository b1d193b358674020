import { afterAll, bench, describe } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { initZENROClient } from "../../web/src/core/client";
import { imapApi } from "../../web/src/mail/imap";
import { startCrossSystemMove } from "../../web/src/mail/move/crossMove";

console.log = () => {};
console.warn = () => {};

const COUNT = 500;
const BODY = ("The quarterly figures follow in detail. ".repeat(25) + "\r\n").repeat(50); // ~50 KB

const message = (i: number) =>
  `From: s${i}@example.test\r\nSubject: Report ${i}\r\nMessage-ID: <r${i}@example.test>\r\n\r\n${BODY}`;

const server = await startZenroServer();
server.mail.load("ann", {
  folders: [
    { path: "INBOX", messages: Array.from({ length: COUNT }, (_, i) => ({ raw: message(i) })) },
  ],
});
const client = initZENROClient({ baseUrl: server.url });
await client.login("ann", "ann-pass");
afterAll(async () => {
  client.intentionalLogout = true;
  await client.logout();
  await server.close();
});

// As in the desktop program, the native side downloads and answers base64
// (jsdom's own btoa would dominate the figures); the IMAP account's append is
// the native side's work and here only takes the text.
window.__norvaIpc = {
  invoke: async (command: string, args: Record<string, unknown>) => {
    if (command !== "download_file_base64") return null;
    const response = await fetch(String(args.url));
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return Buffer.from(await response.arrayBuffer()).toString("base64");
  },
} as unknown as NonNullable<Window["__norvaIpc"]>;
imapApi.appendMessage = () => Promise.resolve();

const sources = Array.from({ length: COUNT }, (_, i) => ({ uid: String(i + 1), folder: "INBOX" }));

async function copyAll(concurrency: number): Promise<void> {
  let peak = 0;
  const sample = setInterval(() => (peak = Math.max(peak, process.memoryUsage().heapUsed)), 20);
  const started = performance.now();
  const handle = startCrossSystemMove(
    sources,
    { kind: "imap", accountId: "bench", mailbox: "Archive" },
    { operation: "copy", concurrency },
  );
  const result = await handle.result;
  clearInterval(sample);
  if (result.succeeded !== COUNT) throw new Error(`only ${result.succeeded} copied`);
  const seconds = (performance.now() - started) / 1000;
  process.stdout.write(
    `cross copy of ${COUNT} × 50 KB at concurrency ${concurrency}: ` +
      `${(COUNT / seconds).toFixed(0)} messages/s, peak heap ${(peak / 1e6).toFixed(0)} MB\n`,
  );
}

describe("moving across systems in Node (jsdom, test server)", () => {
  for (const concurrency of [4, 16]) {
    bench(
      `copy ${COUNT} server messages of 50 KB to an IMAP account, concurrency ${concurrency}`,
      () => copyAll(concurrency),
      {
        iterations: 2,
        warmupIterations: 0,
      },
    );
  }
});
