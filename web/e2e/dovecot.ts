// The private Dovecot of testing/peers/ for the browser tests: the test CA and
// server certificates of make-certs.sh, dovecot.sh on a free loopback port,
// users added to its password file, messages put in with IMAP APPEND and
// what the server holds read back over IMAP.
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

/** A message as the server holds it: flags as IMAP names them, without Recent. */
export interface HeldMessage {
  uid: string;
  flags: string[];
  subject: string;
}

export interface Dovecot {
  port: number;
  /** The test CA: the program under test trusts it through SSL_CERT_FILE. */
  caFile: string;
  /** A user; `delimiter` "." gives the account that hierarchy delimiter instead of "/". */
  addUser(name: string, password: string, options?: { delimiter?: string }): void;
  /** Appends raw messages to a mailbox of the user; answers their UIDs. */
  append(user: string, password: string, mailbox: string, raws: string[]): Promise<string[]>;
  /** The user's folders as the server lists them. */
  folders(user: string, password: string): Promise<string[]>;
  /** Creates a mailbox of the user. */
  createMailbox(user: string, password: string, mailbox: string): Promise<void>;
  /** The hierarchy delimiter the server gives the user's account. */
  delimiter(user: string, password: string): Promise<string>;
  /** The messages a mailbox holds (plain ASCII subjects only), in UID order. */
  messages(user: string, password: string, mailbox: string): Promise<HeldMessage[]>;
  stop(): Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

export async function waitForPort(port: number, what = "dovecot"): Promise<void> {
  for (let i = 0; i < 750; i++) {
    const open = await new Promise<boolean>((resolve) => {
      const socket = tcpConnect(port, "127.0.0.1");
      socket.once("connect", () => resolve(true));
      socket.once("error", () => resolve(false));
    }).catch(() => false);
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`${what} did not start on port ${port}`);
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

/** Sends one command (with a literal after it, when given); answers its untagged lines and its OK line. */
type Command = (text: string, literal?: Buffer) => Promise<{ lines: string[]; done: string }>;

// One logged-in IMAP session for the work given.
async function loggedIn<T>(
  port: number,
  ca: string,
  user: string,
  password: string,
  work: (command: Command) => Promise<T>,
): Promise<T> {
  const socket = tlsConnect({ host: "localhost", port, ca });
  const next = lineReader(socket);
  let count = 0;
  const command: Command = async (text, literal) => {
    const tag = `t${count++}`;
    if (literal) {
      socket.write(`${tag} ${text} {${literal.length}}\r\n`);
      const go = await next();
      if (!go.startsWith("+")) throw new Error(`IMAP: ${go}`);
      socket.write(Buffer.concat([literal, Buffer.from("\r\n")]));
    } else {
      socket.write(`${tag} ${text}\r\n`);
    }
    const lines: string[] = [];
    for (;;) {
      const line = await next();
      if (line.startsWith(`${tag} `)) {
        if (!line.startsWith(`${tag} OK`)) throw new Error(`IMAP: ${line}`);
        return { lines, done: line };
      }
      lines.push(line);
    }
  };
  try {
    await next(); // greeting
    await command(`LOGIN ${JSON.stringify(user)} ${JSON.stringify(password)}`);
    const result = await work(command);
    socket.write("z LOGOUT\r\n");
    return result;
  } finally {
    socket.end();
  }
}

async function appendAll(command: Command, mailbox: string, raws: string[]): Promise<string[]> {
  const uids: string[] = [];
  for (const raw of raws) {
    const { done } = await command(`APPEND ${JSON.stringify(mailbox)}`, Buffer.from(raw, "utf8"));
    const uid = /APPENDUID \d+ (\d+)/.exec(done)?.[1];
    if (!uid) throw new Error(`IMAP: no APPENDUID in ${done}`);
    uids.push(uid);
  }
  return uids;
}

const unquoted = (name: string) => (name.startsWith('"') ? (JSON.parse(name) as string) : name);

async function listFolders(command: Command): Promise<string[]> {
  const { lines } = await command('LIST "" "*"');
  return lines.flatMap((line) => {
    const name = /^\* LIST \([^)]*\) "[^"]*" (.+)$/.exec(line)?.[1];
    return name ? [unquoted(name)] : [];
  });
}

async function rootDelimiter(command: Command): Promise<string> {
  const { lines } = await command('LIST "" ""');
  const found = /^\* LIST \([^)]*\) "([^"]*)"/.exec(lines[0] ?? "")?.[1];
  if (found === undefined) throw new Error(`IMAP: no delimiter in ${lines.join(" | ")}`);
  return found;
}

// EXAMINE leaves the messages' Recent flag to the program's sessions.
async function heldMessages(command: Command, mailbox: string): Promise<HeldMessage[]> {
  await command(`EXAMINE ${JSON.stringify(mailbox)}`);
  const { lines } = await command("UID FETCH 1:* (FLAGS ENVELOPE)");
  return lines.flatMap((line) => {
    const uid = /\bUID (\d+)/.exec(line)?.[1];
    const flags = /\bFLAGS \(([^)]*)\)/.exec(line)?.[1];
    const subject = /\bENVELOPE \((?:"[^"]*"|NIL) "([^"]*)"/.exec(line)?.[1];
    if (uid === undefined || flags === undefined || subject === undefined) return [];
    return [{ uid, flags: flags.split(" ").filter((f) => f !== "" && f !== "\\Recent"), subject }];
  });
}

/** Starts Dovecot on a free loopback port, or on the port given (993 for a server's own IMAPS). */
export async function startDovecot(fixedPort?: number): Promise<Dovecot> {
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
  const port = fixedPort ?? (await freePort());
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
    addUser: (name, password, { delimiter } = {}) => {
      const extra = delimiter ? `::::::userdb_namespace/inbox/separator=${delimiter}` : "";
      appendFileSync(join(server, "users"), `${name}:{PLAIN}${password}${extra}\n`);
    },
    append: (user, password, mailbox, raws) =>
      loggedIn(port, ca, user, password, (command) => appendAll(command, mailbox, raws)),
    folders: (user, password) => loggedIn(port, ca, user, password, listFolders),
    createMailbox: (user, password, mailbox) =>
      loggedIn(port, ca, user, password, async (command) => {
        await command(`CREATE ${JSON.stringify(mailbox)}`);
      }),
    delimiter: (user, password) => loggedIn(port, ca, user, password, rootDelimiter),
    messages: (user, password, mailbox) =>
      loggedIn(port, ca, user, password, (command) => heldMessages(command, mailbox)),
    async stop() {
      if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
        process.kill(-child.pid, "SIGTERM");
        await exited;
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
