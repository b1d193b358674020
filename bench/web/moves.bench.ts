import { afterAll, bench, describe, vi } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { initZENROClient } from "../../web/src/core/client";
import { imapApi } from "../../web/src/mail/imap";
import { startCrossSystemMove } from "../../web/src/mail/move/crossMove";
import { reconstructRfc822FromZenro } from "../../web/src/mail/move/rebuild";
import { initEngine } from "../../web/src/core/engine";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";

console.log = () => {};
console.warn = () => {};

const COUNT = 500;
const BODY = ("The quarterly figures follow in detail. ".repeat(25) + "\r\n").repeat(50); // ~50 KB

const message = (i: number) =>
  `From: s${i}@example.test\r\nSubject: Report ${i}\r\nMessage-ID: <r${i}@example.test>\r\n\r\n${BODY}`;

// Five attachments of 2 MB each, for the rebuild from the ZENRO reading.
const ATTACHMENTS = 5;
const ATTACHMENT_BYTES = 2 * 1024 * 1024;
function withAttachments(): string {
  const b = "bench-boundary";
  const parts = Array.from({ length: ATTACHMENTS }, (_, i) => {
    const bytes = Buffer.alloc(ATTACHMENT_BYTES, i + 1);
    const base64 = bytes.toString("base64").replace(/.{76}/g, "$&\r\n");
    return (
      `--${b}\r\nContent-Type: application/octet-stream; name="part${i}.bin"\r\n` +
      `Content-Disposition: attachment; filename="part${i}.bin"\r\n` +
      `Content-Transfer-Encoding: base64\r\n\r\n${base64}\r\n`
    );
  });
  return (
    `From: big@example.test\r\nSubject: Big\r\nMessage-ID: <big@example.test>\r\n` +
    `MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="${b}"\r\n\r\n` +
    `--${b}\r\nContent-Type: text/plain\r\n\r\nSee the attachments.\r\n` +
    parts.join("") +
    `--${b}--\r\n`
  );
}

// The page's engine reads the server's answers, as in the program.
serveEngineFrom(engineDir);
await initEngine();
vi.unstubAllGlobals();

const server = await startZenroServer();
server.mail.load("ann", {
  folders: [
    { path: "INBOX", messages: Array.from({ length: COUNT }, (_, i) => ({ raw: message(i) })) },
    { path: "Big", messages: [{ raw: withAttachments() }] },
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
// The page's btoa and atob are the browser's own; jsdom's are written in
// JavaScript and would be most of the rebuild's time.
globalThis.btoa = (text: string) => Buffer.from(text, "latin1").toString("base64");
globalThis.atob = (text: string) => Buffer.from(text, "base64").toString("latin1");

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

describe("rebuilding a server message in Node (jsdom, test server)", () => {
  bench(
    `rebuild a message with ${ATTACHMENTS} attachments of 2 MB from the ZENRO reading`,
    async () => {
      const started = performance.now();
      const base64 = await reconstructRfc822FromZenro("Big", "1");
      const mb = (Buffer.from(base64, "base64").length / 1e6).toFixed(1);
      process.stdout.write(
        `rebuilt ${mb} MB message in ${(performance.now() - started).toFixed(0)} ms\n`,
      );
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
