// A stand-in for the WOPI bridge of bridge mode: a client registers a user's
// credentials (checked by signing in to the test server) for a token, and the
// document editor's path-based WOPI calls carrying that token are forwarded
// to the user's session as wopi.wovk requests. Served over https with
// throw-away TLS material; `ca` is the test CA its callers must trust.

import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { peerRequest } from "./peerRequest.mjs";
import { readBody } from "./server.mjs";

/**
 * @typedef {import("node:http").IncomingMessage} Request
 * @typedef {import("node:http").ServerResponse} Response
 */

const FILES_PREFIX = "/wopi/files/";
const MAKE_CERTS = join(dirname(fileURLToPath(import.meta.url)), "../peers/make-certs.sh");

/** A test CA and a certificate for 127.0.0.1 signed by it (PEM). */
function throwAwayTls() {
  const dir = mkdtempSync(join(tmpdir(), "norva-wopi-bridge-"));
  try {
    execFileSync("bash", [MAKE_CERTS, dir]);
    const read = (/** @type {string} */ name) => readFileSync(join(dir, name), "utf8");
    return { ca: read("ca.pem"), key: read("server.key"), cert: read("server.pem") };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** @param {{ zenroUrl: string }} options the test server whose users register */
export async function startWopiBridgeStub({ zenroUrl }) {
  const { ca, key, cert } = throwAwayTls();
  /** @type {Map<string, { userName: string, sessionId: string }>} */
  const tokens = new Map();
  /** @type {{ method: string, path: string }[]} */
  const requests = [];

  /** @param {Response} res @param {number} status @param {unknown} body */
  const json = (res, status, body) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(body));
  };

  /** @param {string} userName @param {string} password @returns {Promise<string | null>} */
  async function signIn(userName, password) {
    const query = new URLSearchParams({ userName, password });
    const answer = await peerRequest(`${zenroUrl}/ZENROLogin/?${query}`);
    return /<session\b[^>]*\burlID="([^"]+)"/.exec(answer.body.toString())?.[1] ?? null;
  }

  /** @param {Request} req @param {Response} res @param {URL} url @param {Buffer} body */
  async function wopiFile(req, res, url, body) {
    const grant = tokens.get(url.searchParams.get("access_token") ?? "");
    if (!grant) return json(res, 401, { error: "invalid token" });
    const rest = url.pathname.slice(FILES_PREFIX.length);
    const contents = rest.endsWith("/contents");
    const file = decodeURIComponent(contents ? rest.slice(0, -"/contents".length) : rest);
    const action = !contents ? "checkfileinfo" : req.method === "POST" ? "putfile" : "getfile";
    const query = new URLSearchParams({ file, action });
    const answer = await peerRequest(`${zenroUrl}/Session/${grant.sessionId}/wopi.wovk?${query}`, {
      method: req.method === "POST" ? "POST" : "GET",
      body: req.method === "POST" ? body : undefined,
    });
    res.writeHead(answer.status, { "Content-Type": answer.type });
    res.end(answer.body);
  }

  /** @param {Request} req @param {Response} res */
  async function route(req, res) {
    const url = new URL(req.url ?? "/", "https://bridge.invalid");
    const body = await readBody(req);
    requests.push({ method: req.method ?? "", path: url.pathname });
    if (req.method === "POST" && url.pathname === "/register") {
      /** @type {{ username?: unknown, password?: unknown }} */
      let credentials;
      try {
        credentials = /** @type {typeof credentials} */ (JSON.parse(body.toString())) ?? {};
      } catch {
        return json(res, 400, { error: "bad request" });
      }
      const sessionId = await signIn(String(credentials.username), String(credentials.password));
      if (!sessionId) return json(res, 401, { error: "invalid credentials" });
      const token = randomBytes(16).toString("hex");
      tokens.set(token, { userName: String(credentials.username), sessionId });
      return json(res, 200, { token });
    }
    if (url.pathname === "/validate") {
      const valid = tokens.has(url.searchParams.get("token") ?? "");
      return json(res, valid ? 200 : 401, { valid });
    }
    if (req.method === "POST" && url.pathname === "/unregister") {
      tokens.delete(url.searchParams.get("token") ?? "");
      return json(res, 200, {});
    }
    if (url.pathname.startsWith(FILES_PREFIX)) return wopiFile(req, res, url, body);
    json(res, 404, { error: "not found" });
  }

  const server = createServer({ key, cert }, (req, res) => {
    route(req, res).catch((err) => json(res, 502, { error: String(err) }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
  return {
    url: `https://127.0.0.1:${port}`,
    ca,
    tokens,
    requests,
    /** Forgets every token, as a restarted bridge does. */
    invalidate: () => tokens.clear(),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve(undefined));
      }),
  };
}
