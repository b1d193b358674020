// The private Dovecot of testing/peers/ for the browser tests: the test CA and
// server certificates of make-certs.sh, dovecot.sh on a free loopback port,
// users added to its password file and messages put in with IMAP APPEND.
import { execFileSync, spawn } from "node:child_process";
import {
  appendFileSync,
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { connect as tcpConnect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { connect as tlsConnect, type TLSSocket } from "node:tls";

const PEERS = new URL("../../testing/peers/", import.meta.url).pathname;

export interface Dovecot {
  port: number;
  /** The test CA: the program under test trusts it through SSL_CERT_FILE. */
  caFile: string;
  addUser(name: string, password: string): void;
  /** Appends raw messages to a mailbox of the user; answers their UIDs. */
  append(user: string, password: string, mailbox: string, raws: string[]): Promise<string[]>;
  stop(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port: number): Promise<void> {
  for (let i = 0; i < 750; i++) {
    const open = await new Promise<boolean>((resolve) => {
      const socket = tcpConnect(port, "127.0.0.1");
      socket.once("connect", () => resolve(true));
      socket.once("error", () => resolve(false));
    }).catch(() => false);
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`dovecot did not start on port ${port}`);
}

// Lines from the server, one at a time.
function lineReader(socket: TLSSocket): () => Promise<string> {
  let buffered = "";
  const waiting: Array<() => void> = [];
  socket.on("data", (chunk: Buffer) => {
    buffered += chunk.toString("latin1");
    waiting.splice(0).forEach((wake) => wake());
  });
  return async function next() {
    for (;;) {
      const end = buffered.indexOf("\r\n");
      if (end >= 0) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 2);
        return line;
      }
      if (socket.destroyed) throw new Error("the IMAP connection closed");
      await new Promise<void>((wake) => waiting.push(wake));
    }
  };
}

async function appendOverImap(
  port: number,
  ca: string,
  user: string,
  password: string,
  mailbox: string,
  raws: string[],
): Promise<string[]> {
  const socket = tlsConnect({ host: "localhost", port, ca });
  const next = lineReader(socket);
  const tagged = async (tag: string) => {
    for (;;) {
      const line = await next();
      if (line.startsWith(`${tag} `)) {
        if (!line.startsWith(`${tag} OK`)) throw new Error(`IMAP: ${line}`);
        return line;
      }
    }
  };
  try {
    await next(); // greeting
    socket.write(`l LOGIN ${JSON.stringify(user)} ${JSON.stringify(password)}\r\n`);
    await tagged("l");
    const uids: string[] = [];
    for (const [i, raw] of raws.entries()) {
      const tag = `a${i}`;
      const bytes = Buffer.from(raw, "utf8");
      socket.write(`${tag} APPEND ${JSON.stringify(mailbox)} {${bytes.length}}\r\n`);
      const go = await next();
      if (!go.startsWith("+")) throw new Error(`IMAP: ${go}`);
      socket.write(Buffer.concat([bytes, Buffer.from("\r\n")]));
      const done = await tagged(tag);
      const uid = /APPENDUID \d+ (\d+)/.exec(done)?.[1];
      if (!uid) throw new Error(`IMAP: no APPENDUID in ${done}`);
      uids.push(uid);
    }
    socket.write("z LOGOUT\r\n");
    return uids;
  } finally {
    socket.end();
  }
}

export async function startDovecot(): Promise<Dovecot> {
  const root = mkdtempSync(join(tmpdir(), "norva-dovecot-"));
  chmodSync(root, 0o755); // Dovecot's own users read the server directory below
  const certs = join(root, "certs");
  const server = join(root, "server");
  mkdirSync(server);
  execFileSync("bash", [join(PEERS, "make-certs.sh"), certs]);
  for (const file of ["server.pem", "server.key"])
    copyFileSync(join(certs, file), join(server, file));
  const caFile = join(certs, "ca.pem");
  const ca = readFileSync(caFile, "utf8");
  const port = await freePort();
  // A process group of its own, so that stopping it takes Dovecot's children too.
  const child = spawn("bash", [join(PEERS, "dovecot.sh"), server, String(port)], {
    detached: true,
    stdio: "ignore",
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  await waitForPort(port);
  return {
    port,
    caFile,
    addUser: (name, password) =>
      appendFileSync(join(server, "users"), `${name}:{PLAIN}${password}\n`),
    append: (user, password, mailbox, raws) =>
      appendOverImap(port, ca, user, password, mailbox, raws),
    async stop() {
      if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
        process.kill(-child.pid, "SIGTERM");
        await exited;
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
