// A private Radicale for the browser tests: a free loopback port, one user
// with a plain password, its storage in a temporary directory, and plain
// HTTP requests (with the user's Basic credentials) to set up collections
// and read back what they hold.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, waitForPort } from "./dovecot";

export interface Radicale {
  url: string;
  user: string;
  password: string;
  /** A request to the server as the user; answers the status and the body text. */
  request(
    method: string,
    path: string,
    body?: string,
    contentType?: string,
  ): Promise<{ status: number; text: string }>;
  /** A calendar collection at /<user>/<name>/ with its display name and colour. */
  makeCalendar(name: string, display: string, color: string): Promise<string>;
  /** An address book at /<user>/<name>/ with its display name. */
  makeAddressBook(name: string, display: string): Promise<string>;
  stop(): Promise<void>;
}

export async function startRadicale(user = "ann", password = "ann-dav-pass"): Promise<Radicale> {
  const dir = mkdtempSync(join(tmpdir(), "norva-radicale-"));
  const port = await freePort();
  writeFileSync(join(dir, "users"), `${user}:${password}\n`);
  writeFileSync(
    join(dir, "config"),
    [
      "[server]",
      `hosts = 127.0.0.1:${port}`,
      "[auth]",
      "type = htpasswd",
      `htpasswd_filename = ${join(dir, "users")}`,
      "htpasswd_encryption = plain",
      "[rights]",
      "type = owner_only",
      "[storage]",
      `filesystem_folder = ${join(dir, "storage")}`,
      "[web]",
      "type = none",
      "[logging]",
      "level = warning",
      "",
    ].join("\n"),
  );
  const child: ChildProcess = spawn(
    "/usr/bin/python3",
    ["-m", "radicale", "--config", join(dir, "config")],
    {
      stdio: ["ignore", "ignore", "inherit"],
    },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  await waitForPort(port, "radicale");
  const url = `http://127.0.0.1:${port}`;
  const auth = "Basic " + Buffer.from(`${user}:${password}`).toString("base64");

  async function request(
    method: string,
    path: string,
    body?: string,
    contentType = "application/xml",
  ) {
    const response = await fetch(url + path, {
      method,
      body,
      headers: { Authorization: auth, "Content-Type": contentType },
    });
    return { status: response.status, text: await response.text() };
  }

  async function expectStatus(status: number, answer: Promise<{ status: number; text: string }>) {
    const { status: got, text } = await answer;
    if (got !== status) throw new Error(`radicale answered ${got}, not ${status}: ${text}`);
  }

  return {
    url,
    user,
    password,
    request,
    async makeCalendar(name, display, color) {
      const path = `/${user}/${name}/`;
      await expectStatus(201, request("MKCALENDAR", path));
      await expectStatus(
        207,
        request(
          "PROPPATCH",
          path,
          '<?xml version="1.0"?><D:propertyupdate xmlns:D="DAV:" xmlns:I="http://apple.com/ns/ical/">' +
            `<D:set><D:prop><D:displayname>${display}</D:displayname>` +
            `<I:calendar-color>${color}</I:calendar-color></D:prop></D:set></D:propertyupdate>`,
        ),
      );
      return path;
    },
    async makeAddressBook(name, display) {
      const path = `/${user}/${name}/`;
      await expectStatus(
        201,
        request(
          "MKCOL",
          path,
          '<?xml version="1.0"?><D:mkcol xmlns:D="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav">' +
            "<D:set><D:prop><D:resourcetype><D:collection/><CR:addressbook/></D:resourcetype>" +
            `<D:displayname>${display}</D:displayname></D:prop></D:set></D:mkcol>`,
        ),
      );
      return path;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
        process.kill(child.pid, "SIGTERM");
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
