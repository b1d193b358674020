// A stand-in for the document editor on a loopback origin of its own. Its
// page reads WOPISrc and access_token; after the host's
// "Host_PostmessageReady" its server calls CheckFileInfo and GetFile and the
// page reports "Document_Loaded". It shows the document as text; on
// "Action_Save" its server writes the text back with PutFile and the page
// answers "Action_Save_Resp" (unless the switch says it never answers).

import { createServer } from "node:http";
import { fileURLToPath } from "node:url";
import { peerRequest } from "./peerRequest.mjs";
import { readBody } from "./server.mjs";

/**
 * @typedef {import("node:http").IncomingMessage} Request
 * @typedef {import("node:http").ServerResponse} Response
 */

export const EDITOR_PAGE_PATH = "/browser/dist/cool.html";

const PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Stub editor</title>
<style>body{margin:0;font:14px sans-serif;background:#f3f3f3}header{padding:8px 12px;background:#dfe6ee}
textarea{box-sizing:border-box;width:100%;height:calc(100vh - 40px);border:0;padding:12px;font:15px monospace}</style>
</head><body><header>Stub editor: <b id="name">…</b> <span id="mode"></span></header>
<textarea id="text" readonly></textarea>
<script>
const params = new URLSearchParams(location.search);
const query = new URLSearchParams({ WOPISrc: params.get("WOPISrc") || "", access_token: params.get("access_token") || "" });
const text = document.getElementById("text");
const post = (id, values) => parent.postMessage(JSON.stringify({ MessageId: id, Values: values }), "*");
addEventListener("message", async (event) => {
  if (event.source !== parent) return;
  let message;
  try { message = JSON.parse(event.data); } catch { return; }
  if (message.MessageId === "Host_PostmessageReady") {
    const doc = await (await fetch("/load?" + query, { method: "POST" })).json();
    document.getElementById("name").textContent = doc.name;
    document.getElementById("mode").textContent = params.get("permission");
    text.value = doc.text;
    text.readOnly = params.get("permission") !== "edit";
    post("App_LoadingStatus", { Status: "Document_Loaded" });
  } else if (message.MessageId === "Action_Save") {
    const saved = await (await fetch("/save?" + query, { method: "POST", body: text.value })).json();
    if (saved.answer) post("Action_Save_Resp", { success: saved.status === 200 });
  }
});
</script></body></html>`;

/** @param {{ ca?: string }} [options] a test CA the WOPI host's certificate comes from */
export async function startWopiEditorStub({ ca } = {}) {
  const switches = { answerSave: true };
  /** @type {{ wopiSrc: string, token: string, info: Record<string, unknown> }[]} */
  const loads = [];
  /** @type {{ wopiSrc: string, status: number }[]} */
  const saves = [];
  /** @type {string[]} */
  const pages = [];

  /** @param {Response} res @param {number} status @param {string | Buffer} body */
  const send = (res, status, body, type = "application/json") => {
    res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
    res.end(body);
  };

  /** @param {URL} url @param {string} [suffix] */
  const wopiUrl = (url, suffix = "") =>
    `${url.searchParams.get("WOPISrc")}${suffix}?access_token=` +
    encodeURIComponent(url.searchParams.get("access_token") ?? "");

  /** @param {Request} req @param {Response} res */
  async function route(req, res) {
    const url = new URL(req.url ?? "/", origin);
    const body = await readBody(req);
    if (url.pathname === "/hosting/discovery") {
      const xml =
        `<wopi-discovery><net-zone name="external-http"><app name="Calc">` +
        `<action name="edit" ext="xlsx" urlsrc="${origin}${EDITOR_PAGE_PATH}?"/>` +
        `</app></net-zone></wopi-discovery>`;
      return send(res, 200, xml, "text/xml");
    }
    if (url.pathname === EDITOR_PAGE_PATH) {
      pages.push(url.href);
      return send(res, 200, PAGE, "text/html; charset=utf-8");
    }
    const wopiSrc = url.searchParams.get("WOPISrc") ?? "";
    if (req.method === "POST" && url.pathname === "/load") {
      const info = await peerRequest(wopiUrl(url), { ca });
      const file = await peerRequest(wopiUrl(url, "/contents"), { ca });
      if (info.status !== 200 || file.status !== 200)
        return send(res, 502, JSON.stringify({ info: info.status, file: file.status }));
      const json = /** @type {unknown} */ (JSON.parse(info.body.toString()));
      const parsed = /** @type {Record<string, unknown>} */ (json);
      loads.push({ wopiSrc, token: url.searchParams.get("access_token") ?? "", info: parsed });
      return send(
        res,
        200,
        JSON.stringify({ name: parsed.BaseFileName, text: file.body.toString() }),
      );
    }
    if (req.method === "POST" && url.pathname === "/save") {
      const put = await peerRequest(wopiUrl(url, "/contents"), {
        method: "POST",
        headers: { "X-WOPI-Override": "PUT", "Content-Type": "application/octet-stream" },
        body,
        ca,
      });
      saves.push({ wopiSrc, status: put.status });
      return send(res, 200, JSON.stringify({ status: put.status, answer: switches.answerSave }));
    }
    send(res, 404, "{}");
  }

  const server = createServer((req, res) => {
    route(req, res).catch((err) => send(res, 500, JSON.stringify({ error: String(err) })));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
  const origin = `http://127.0.0.1:${port}`;
  return {
    url: origin,
    switches,
    loads,
    saves,
    pages,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve(undefined));
      }),
  };
}

// Run by itself (the desktop window test): prints its address and serves until stopped.
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const stub = await startWopiEditorStub();
  console.log(stub.url);
}
