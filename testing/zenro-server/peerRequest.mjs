// One HTTP(S) request to a loopback peer that may trust a throw-away test CA,
// which the built-in fetch cannot be told about.

import { request as httpRequest } from "node:http";
import { request as httpsRequest } from "node:https";

/**
 * @typedef {{ status: number, statusText: string, type: string, body: Buffer }} PeerAnswer
 */

/**
 * @param {string} url
 * @param {{ method?: string, headers?: Record<string, string>, body?: string | Buffer,
 *   ca?: string, timeoutMs?: number }} [options]
 * @returns {Promise<PeerAnswer>}
 */
export function peerRequest(
  url,
  { method = "GET", headers = {}, body, ca, timeoutMs = 10000 } = {},
) {
  const target = new URL(url);
  const send = target.protocol === "https:" ? httpsRequest : httpRequest;
  return new Promise((resolve, reject) => {
    const req = send(target, { method, headers, ca, timeout: timeoutMs }, (res) => {
      /** @type {Buffer[]} */
      const chunks = [];
      res.on("data", (/** @type {Buffer} */ chunk) => chunks.push(chunk));
      res.on("error", reject);
      res.on("end", () =>
        resolve({
          status: res.statusCode ?? 0,
          statusText: res.statusMessage ?? "",
          type: String(res.headers["content-type"] ?? ""),
          body: Buffer.concat(chunks),
        }),
      );
    });
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", reject);
    req.end(body);
  });
}
