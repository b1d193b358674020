// The recording SMTP server of testing/peers/ for the browser tests: STARTTLS
// with the certificates Dovecot's set-up made, one user, every accepted
// message kept with its envelope.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { freePort, waitForPort } from "./dovecot";

const PEERS = new URL("../../testing/peers/", import.meta.url).pathname;

/** One accepted message: the envelope and the data as received. */
export interface Received {
  mailFrom: string;
  recipients: string[];
  user: string | null;
  data: string;
}

export interface SmtpPeer {
  port: number;
  /** The messages accepted so far, in order. */
  received(): Received[];
  stop(): Promise<void>;
}

/** Starts the server with the certificates beside the test CA `caFile`. */
export async function startSmtpPeer(
  caFile: string,
  user: string,
  password: string,
): Promise<SmtpPeer> {
  const certs = dirname(caFile);
  const root = mkdtempSync(join(tmpdir(), "norva-smtp-"));
  const mail = join(root, "mail");
  mkdirSync(mail);
  const port = await freePort();
  const child = spawn(
    "/usr/bin/python3",
    [
      join(PEERS, "smtp_server.py"),
      ...["--port", String(port), "--dir", mail, "--user", user, "--password", password],
      ...["--cert", join(certs, "server.pem"), "--key", join(certs, "server.key")],
    ],
    { stdio: "ignore" },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  await waitForPort(port, "the SMTP server");
  return {
    port,
    received() {
      const out: Received[] = [];
      for (let n = 1; ; n++) {
        const stem = join(mail, String(n).padStart(4, "0"));
        // The envelope is written last: once it is there, the message is whole.
        if (!existsSync(`${stem}.json`)) return out;
        const meta = JSON.parse(readFileSync(`${stem}.json`, "utf8")) as {
          mail_from: string;
          rcpt_tos: string[];
          user: string | null;
        };
        out.push({
          mailFrom: meta.mail_from,
          recipients: meta.rcpt_tos,
          user: meta.user,
          data: readFileSync(`${stem}.eml`, "latin1"),
        });
      }
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
