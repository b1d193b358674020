// The twin of the server script wopi.wovk (bridge mode's WOPI host) and the
// gateway's document-editor route "uwopi-open" with the WOPI file endpoints
// behind it. Both answer over the file storage and from the contract table.

import { randomBytes } from "node:crypto";
import {
  CHECK_FILE_INFO_FLAGS,
  ITEM_VERSION,
  WOPI_ERRORS,
  WRITE_REFUSED_STATUS,
  corsHeaders,
} from "../../server-scripts/wopiContract.mjs";
import { GATEWAY_PREFIX } from "./pollGateway.mjs";

/**
 * @typedef {import("node:http").IncomingMessage} Request
 * @typedef {import("node:http").ServerResponse} Response
 * @typedef {{ status: number, type: string, body: string | Buffer,
 *   headers: Record<string, string> }} Answer
 * @typedef {{ userName: string, path: string, write: boolean }} GatewayGrant
 */

export const WOPI_SCRIPT_PATH = "wopi.wovk";
const OPEN_PATH = GATEWAY_PREFIX + "uwopi-open";
const FILES_PREFIX = GATEWAY_PREFIX + "wopi/files/";

export function wopiHostSwitches() {
  return {
    wopiEditorOrigin: "http://127.0.0.1:9980",
    /** @type {"ok" | "401" | "404" | "500" | "malformed"} */
    wopiGateway: "ok",
    /** Storage paths whose PutFile the storage refuses. */
    /** @type {string[]} */
    wopiWriteRefused: [],
    /** @type {string[]} the storage paths each PutFile wrote, in order */
    wopiWrites: [],
    /** PEM of a test CA that retrieveURL trusts for https peers (the WOPI bridge). */
    retrieveCa: "",
  };
}

/** @param {string} message @param {number} status @returns {Answer} */
const error = (status, message) => ({
  status,
  type: "application/json",
  body: JSON.stringify({ error: message }),
  headers: {},
});

/**
 * @param {{ switches: ReturnType<typeof wopiHostSwitches>,
 *   sessions: Map<string, { userName: string, x2authPending: boolean }>,
 *   users: Map<string, { realName?: string, prefs?: Record<string, string> }>,
 *   files: { node: (user: string, path: string) => { dir: boolean, bytes: Buffer } | undefined,
 *     put: (user: string, path: string, bytes: Buffer | null) => unknown } }} server
 */
export function createWopiHost({ switches, sessions, users, files }) {
  /** @type {Map<string, GatewayGrant>} */
  const grants = new Map();

  /** @param {string} userName */
  const addressOf = (userName) => (userName.includes("@") ? userName : `${userName}@example.test`);

  /** @param {string} file */
  const storagePath = (file) => "/" + file.split("/").filter(Boolean).join("/");

  /**
   * One request as the script answers it.
   * @param {string | null} userName the session's account, null without one
   * @param {string} method
   * @param {URLSearchParams} params
   * @param {Buffer | null} body
   * @returns {Answer}
   */
  function answer(userName, method, params, body) {
    const cors = corsHeaders(switches.wopiEditorOrigin);
    if (!userName)
      return error(WOPI_ERRORS.notAuthenticated.status, WOPI_ERRORS.notAuthenticated.error);
    if (method === "OPTIONS") return { status: 200, type: "text/plain", body: "", headers: cors };
    const file = params.get("file") ?? "";
    const action = params.get("action") || "checkfileinfo";
    if (!file) return error(WOPI_ERRORS.missingFile.status, WOPI_ERRORS.missingFile.error);
    const path = storagePath(file);
    const node = files.node(userName, path);
    if (action === "checkfileinfo") {
      const account = addressOf(userName);
      const realName = users.get(userName)?.prefs?.RealName || users.get(userName)?.realName;
      const info = {
        BaseFileName: file.slice(file.lastIndexOf("/") + 1),
        Size: node && !node.dir ? node.bytes.length : 0,
        OwnerId: account,
        UserId: account,
        UserFriendlyName: realName || account,
        ...CHECK_FILE_INFO_FLAGS,
      };
      return { status: 200, type: "application/json", body: JSON.stringify(info), headers: cors };
    }
    if (action === "getfile") {
      if (!node || node.dir)
        return error(WOPI_ERRORS.fileNotFound.status, WOPI_ERRORS.fileNotFound.error);
      return {
        status: 200,
        type: "application/octet-stream",
        body: node.bytes,
        headers: { ...cors, "X-WOPI-ItemVersion": ITEM_VERSION },
      };
    }
    if (action === "putfile") {
      if (!body || body.length === 0)
        return error(WOPI_ERRORS.noData.status, WOPI_ERRORS.noData.error);
      if (switches.wopiWriteRefused.includes(path) || node?.dir)
        return error(WRITE_REFUSED_STATUS, "storage file cannot be written");
      files.put(userName, path, body);
      switches.wopiWrites.push(path);
      const answerBody = JSON.stringify({ LastModifiedTime: new Date().toUTCString() });
      return { status: 200, type: "application/json", body: answerBody, headers: cors };
    }
    return error(WOPI_ERRORS.unknownAction.status, WOPI_ERRORS.unknownAction.error + action);
  }

  /** @param {Response} res @param {Answer} a */
  function send(res, a) {
    // Errors name no origin: the server-wide default would otherwise add one.
    if (!a.headers["Access-Control-Allow-Origin"]) res.removeHeader("Access-Control-Allow-Origin");
    res.writeHead(a.status, { "Content-Type": a.type, "Cache-Control": "no-store", ...a.headers });
    res.end(a.body);
  }

  /** @param {string} sessionId */
  function accountOf(sessionId) {
    const session = sessions.get(sessionId);
    return session && !session.x2authPending ? session.userName : null;
  }

  /** @param {Request} req @param {string} body @returns {Answer} */
  function open(req, body) {
    /** @type {{ sessionId?: string, path?: string, write?: boolean }} */
    let request;
    try {
      const parsed = /** @type {unknown} */ (JSON.parse(body));
      request = /** @type {typeof request} */ (parsed ?? {});
    } catch {
      return error(400, "bad request");
    }
    const userName = accountOf(String(request.sessionId ?? ""));
    if (switches.wopiGateway === "401" || !userName) return error(401, "session expired");
    const path = storagePath(String(request.path ?? ""));
    const node = files.node(userName, path);
    if (switches.wopiGateway === "404" || !node || node.dir) return error(404, "not found");
    if (switches.wopiGateway === "500")
      return { status: 500, type: "text/plain", body: "E".repeat(300), headers: {} };
    if (switches.wopiGateway === "malformed")
      return { status: 200, type: "application/json", body: '{"wopiSrc":1}', headers: {} };
    const accessToken = randomBytes(16).toString("hex");
    const fileId = randomBytes(8).toString("hex");
    grants.set(fileId + " " + accessToken, { userName, path, write: request.write === true });
    const wopiSrc = `http://${req.headers.host}${FILES_PREFIX}${fileId}`;
    return {
      status: 200,
      type: "application/json",
      body: JSON.stringify({ accessToken, wopiSrc }),
      headers: {},
    };
  }

  /** @param {Request} req @param {URL} url @param {Buffer} bytes @returns {Answer} */
  function gatewayFile(req, url, bytes) {
    const [fileId, contents] = url.pathname.slice(FILES_PREFIX.length).split("/");
    const grant = grants.get(fileId + " " + (url.searchParams.get("access_token") ?? ""));
    const params = new URLSearchParams({ file: grant?.path ?? "" });
    const method = req.method ?? "GET";
    if (method === "OPTIONS") return answer(grant?.userName ?? null, method, params, null);
    if (contents !== "contents") params.set("action", "checkfileinfo");
    else if (method === "POST") {
      if (grant && !grant.write) return error(403, "read-only");
      params.set("action", "putfile");
    } else params.set("action", "getfile");
    return answer(grant?.userName ?? null, method, params, bytes);
  }

  /** Whether the OPTIONS pre-flight of this path is the script's own. */
  const ownsPreflight = (/** @type {string} */ pathname) =>
    pathname.startsWith(FILES_PREFIX) || /^\/Session\/[^/]+\/wopi\.wovk$/.test(pathname);

  /**
   * @param {Request} req @param {Response} res @param {URL} url @param {Buffer} bytes
   * @returns {boolean} whether it answered
   */
  function serve(req, res, url, bytes) {
    const script = /^\/Session\/([^/]+)\/wopi\.wovk$/.exec(url.pathname);
    if (script) {
      const method = req.method ?? "GET";
      send(
        res,
        answer(accountOf(script[1]), method, url.searchParams, method === "POST" ? bytes : null),
      );
      return true;
    }
    if (req.method === "POST" && url.pathname === OPEN_PATH) {
      send(res, open(req, bytes.toString("utf8")));
      return true;
    }
    if (url.pathname.startsWith(FILES_PREFIX)) {
      send(res, gatewayFile(req, url, bytes));
      return true;
    }
    return false;
  }

  return { serve, ownsPreflight, reset: () => grants.clear() };
}
