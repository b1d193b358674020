import { afterAll, bench, describe } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { initZENROClient } from "../../web/src/core/client";
import { imapApi } from "../../web/src/mail/imap";
import { startCrossSystemMove } from "../../web/src/mail/move/crossMove";
import { reconstructRfc822FromZenro } from "../../web/src/mail/move/rebuild";

console.log = () => {};
console.warn = () => {};

const COUNT = 500;
const BODY = ("The quarterly figures follow in detail. ".repeat(25) + "\r\n").repeat(50); // ~50 KB
const ATTACHMENT_MB = 10;

const message = (i: number) =>
  `From: s${i}@example.test\r\nSubject: Report ${i}\r\nMessage-ID: <r${i}@example.test>\r\n\r\n${BODY}`;

function withAttachments(): string {
  const part = (n: number) =>
    [
      "--b1",
      `Content-Type: application/octet-stream; name="part${n}.bin"`,
      `Content-Disposition: attachment; filename="part${n}.bin"`,
      "Content-Transfer-Encoding: base64",
      "",
      Buffer.alloc(1024 * 1024, n)
        .toString("base64")
        .replace(/.{76}/g, "$&\r\n"),
    ].join("\r\n");
  return [
    "From: big@example.test",
    "Subject: Scans",
    'Content-Type: multipart/mixed; boundary="b1"',
    "",
    "--b1",
    "Content-Type: text/plain; charset=utf-8",
    "",
    "The scans.",
    ...Array.from({ length: ATTACHMENT_MB }, (_, n) => part(n)),
    "--b1--",
    "",
  ].join("\r\n");
}

const server = await startZenroServer();
server.mail.load("ann", {
  folders: [
    { path: "INBOX", messages: Array.from({ length: COUNT }, (_, i) => ({ raw: message(i) })) },
    { path: "Scans", messages: [{ raw: withAttachments() }] },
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
  bench(
    `rebuild a message with ${ATTACHMENT_MB} MB of attachments from its ZENRO reading`,
    async () => {
      server.switches.failRawUrls = ["handle-P.txt", "P.txt"];
      const base64 = await reconstructRfc822FromZenro("Scans", "1");
      if (base64.length < ATTACHMENT_MB * 1024 * 1024) throw new Error("attachments left out");
    },
    { iterations: 3, warmupIterations: 1 },
  );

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
