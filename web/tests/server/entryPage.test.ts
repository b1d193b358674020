// @vitest-environment node
// The entry page's headers (the server's entry-page script, as the test
// server applies it) and the test server handing out the built front end.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  DEFAULT_ENTRY_SETTINGS,
  entryHeaders,
  isLocalDevelopment,
} from "../../../server-scripts/entryPolicy.mjs";
import { startZenroServer } from "../../../testing/zenro-server/server.mjs";

const POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "connect-src 'self' wss: ws:; img-src 'self' data: blob:; frame-src https: http://localhost:9980; " +
  "font-src 'self' data:; object-src 'none'; base-uri 'self'; form-action 'self'";
const UPGRADE = "; upgrade-insecure-requests";
const OTHER_HEADERS = {
  "Referrer-Policy": "strict-origin-when-cross-origin",
  "Permissions-Policy": "camera=(), microphone=(), geolocation=()",
};

describe("entry-page headers", () => {
  it.each([
    ["localhost:8080", null, POLICY],
    ["localhost:8080", "https", POLICY + UPGRADE],
    ["mail.example.test", null, POLICY + UPGRADE],
    ["127.0.0.10", null, POLICY + UPGRADE],
    ["127.0.0.1", null, POLICY],
    ["localhost", "http", POLICY],
    [null, null, POLICY + UPGRADE],
  ])("Host %s, forwarded protocol %s", (host, forwardedProto, policy) => {
    expect(entryHeaders({ host, forwardedProto })).toEqual({
      "Content-Security-Policy": policy,
      ...OTHER_HEADERS,
    });
  });

  it.each([
    ["localhost", true],
    ["127.0.0.1:5173", true],
    ["localhost.example.test", false],
    ["127.0.0.10:80", false],
    ["", false],
  ])("%j is local development: %s", (host, local) => {
    expect(isLocalDevelopment(host)).toBe(local);
  });

  it("puts the deployment's origins into their directives", () => {
    const policy = entryHeaders(
      { host: "localhost" },
      {
        ...DEFAULT_ENTRY_SETTINGS,
        cdnOrigin: "https://cdn.example.test",
        editorOrigin: "https://office.example.test",
      },
    )["Content-Security-Policy"];
    expect(policy).toContain("script-src 'self' 'wasm-unsafe-eval' https://cdn.example.test;");
    expect(policy).toContain("connect-src 'self' wss: ws: https://office.example.test;");
    expect(policy).toContain("frame-src https: http://localhost:9980 https://office.example.test;");
  });
});

describe("test server with the built front end", () => {
  let dist: string;
  let zenro: Awaited<ReturnType<typeof startZenroServer>>;

  beforeAll(async () => {
    dist = mkdtempSync(path.join(tmpdir(), "norva-front-"));
    writeFileSync(path.join(dist, "index.html"), "<!doctype html><title>norva</title>");
    writeFileSync(path.join(dist, "app.js"), "export {};");
    mkdirSync(path.join(dist, "nested"));
    zenro = await startZenroServer({ frontEnd: dist });
  });

  afterAll(async () => {
    await zenro.close();
    rmSync(dist, { recursive: true, force: true });
  });

  /** A GET with the raw path and headers given, as a browser or a proxy sends it. */
  function get(rawPath: string, headers: Record<string, string> = {}) {
    return new Promise<{ status: number; headers: Record<string, unknown>; body: string }>(
      (resolve, reject) => {
        const req = request(`${zenro.url}${rawPath}`, { headers }, (res) => {
          let body = "";
          res.on("data", (chunk: Buffer) => (body += chunk.toString()));
          res.on("end", () => resolve({ status: res.statusCode!, headers: res.headers, body }));
        });
        req.on("error", reject);
        req.end();
      },
    );
  }

  it.each(["/", "/index.html"])("serves %s with the entry page's headers", async (page) => {
    const local = await get(page);
    expect(local.status).toBe(200);
    expect(local.body).toContain("<title>norva</title>");
    expect(local.headers["content-security-policy"]).toBe(POLICY);
    expect(local.headers["referrer-policy"]).toBe(OTHER_HEADERS["Referrer-Policy"]);
    expect(local.headers["permissions-policy"]).toBe(OTHER_HEADERS["Permissions-Policy"]);
    const proxied = await get(page, { "X-Forwarded-Proto": "https" });
    expect(proxied.headers["content-security-policy"]).toBe(POLICY + UPGRADE);
  });

  it("serves the other files without them, and nothing outside the directory", async () => {
    const script = await get("/app.js");
    expect([script.status, script.headers["content-type"], script.body]).toEqual([
      200,
      "text/javascript",
      "export {};",
    ]);
    expect(script.headers["content-security-policy"]).toBeUndefined();
    for (const p of [
      "/nested",
      "/missing.js",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/..%2fpackage.json",
      "/%E0%A4%A",
    ]) {
      expect((await get(p)).status, p).toBe(404);
    }
  });
});
