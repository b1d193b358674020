// The built front end, served to a browser as a server hosting it would: the
// entry page carries the headers of the server's entry-page script.

import { readFileSync, statSync } from "node:fs";
import { extname, join, normalize, sep } from "node:path";
import { entryHeaders } from "../../server-scripts/entryPolicy.mjs";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};
const ENTRY_PAGES = new Set(["/", "/index.html"]);

/**
 * Answers a GET of a file of `dir` (the build output); false when there is
 * no such file, so the caller answers as before.
 * @param {string} dir
 * @param {import("node:http").IncomingMessage} req
 * @param {string} pathname
 * @param {import("node:http").ServerResponse} res
 */
export function serveFrontEnd(dir, req, pathname, res) {
  const entry = ENTRY_PAGES.has(pathname);
  const root = normalize(dir + sep);
  let file;
  try {
    file = normalize(join(root, entry ? "index.html" : decodeURIComponent(pathname)));
    if (!file.startsWith(root) || !statSync(file).isFile()) return false;
  } catch {
    return false;
  }
  const type =
    TYPES[/** @type {keyof typeof TYPES} */ (extname(file))] ?? "application/octet-stream";
  /** @type {Record<string, string>} */
  const headers = { "Content-Type": type, "Cache-Control": "no-store" };
  if (entry) {
    const field = (/** @type {string} */ name) => {
      const value = req.headers[name];
      return typeof value === "string" ? value : null;
    };
    Object.assign(
      headers,
      entryHeaders({ forwardedProto: field("x-forwarded-proto"), host: field("host") }),
    );
  }
  res.writeHead(200, headers);
  res.end(readFileSync(file));
  return true;
}
