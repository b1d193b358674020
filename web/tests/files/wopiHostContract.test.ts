// The HTTP contract of wopi.wovk, checked against the test server's twin or,
// with WOPI_HOST_URL (<server>/Session/<id>/wopi.wovk) and WOPI_HOST_ORIGIN
// set, against an installed script. The script's text is held to the table.
import { readFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import {
  CHECK_FILE_INFO_FLAGS,
  CORS_ALLOW_HEADERS,
  CORS_ALLOW_METHODS,
  CORS_EXPOSE_HEADERS,
  ITEM_VERSION,
  WOPI_ERRORS,
  corsHeaders,
} from "../../../server-scripts/wopiContract.mjs";
import { useZenroServer } from "../helpers/zenroServer";
import { signIn } from "./storageSession";

const SCRIPT = readFileSync(path.resolve(__dirname, "../../../server-scripts/wopi.wovk"), "utf8");
const REMOTE = process.env.WOPI_HOST_URL ?? "";
const { server } = useZenroServer();

let base = "";
let origin = "";
const BYTES = Buffer.from("PK\x03\x04 report bytes");

beforeEach(async () => {
  if (REMOTE) {
    base = REMOTE;
    origin = process.env.WOPI_HOST_ORIGIN ?? "";
    return;
  }
  const client = await signIn(server());
  base = `${server().url}/Session/${client.getSessionId()}/wopi.wovk`;
  origin = server().switches.wopiEditorOrigin;
  server().files.put("ann", "/report.docx", BYTES);
});

const call = (query: string, init: RequestInit = {}) => fetch(`${base}?${query}`, init);

async function expectError(response: Response, status: number, message: string) {
  expect(response.status).toBe(status);
  expect(response.headers.get("content-type")).toContain("application/json");
  expect(await response.json()).toEqual({ error: message });
}

function expectCors(response: Response) {
  for (const [name, value] of Object.entries(corsHeaders(origin)))
    expect(response.headers.get(name)).toBe(value);
  expect(response.headers.get("access-control-allow-origin")).not.toBe("*");
}

describe("the answer table", () => {
  it("refuses a request outside an authenticated session", async () => {
    const outside = base.replace(/\/Session\/[^/]+\//, "/Session/not-a-session/");
    const response = await fetch(`${outside}?file=report.docx`);
    await expectError(response, 401, WOPI_ERRORS.notAuthenticated.error);
  });

  it("answers OPTIONS with the CORS headers and nothing else", async () => {
    const response = await call("file=report.docx", { method: "OPTIONS" });
    expect(response.status).toBe(200);
    expectCors(response);
    expect(await response.text()).toBe("");
  });

  it.each([
    ["a missing file", "action=getfile", WOPI_ERRORS.missingFile],
    ["an empty file", "file=&action=getfile", WOPI_ERRORS.missingFile],
    ["a file that is not there", "file=nothing.docx&action=getfile", WOPI_ERRORS.fileNotFound],
  ])("answers %s with its error", async (_case, query, expected) => {
    await expectError(await call(query), expected.status, expected.error);
  });

  it.each([["action=checkfileinfo"], [""]])(
    "answers CheckFileInfo (%s) for a root file from the root listing",
    async (action) => {
      const response = await call(`file=report.docx&${action}`);
      expect(response.status).toBe(200);
      expectCors(response);
      const info = (await response.json()) as Record<string, unknown>;
      expect(info).toMatchObject({ BaseFileName: "report.docx", ...CHECK_FILE_INFO_FLAGS });
      if (!REMOTE) {
        expect(info.Size).toBe(BYTES.length);
        expect(info).toMatchObject({
          OwnerId: "ann@example.test",
          UserId: "ann@example.test",
        });
      }
      expect(typeof info.UserFriendlyName).toBe("string");
    },
  );

  it("answers Size 0 for a file the listing lacks", async () => {
    const info = (await (await call("file=docs/none.xlsx")).json()) as Record<string, unknown>;
    expect(info).toMatchObject({ BaseFileName: "none.xlsx", Size: 0 });
  });

  it("answers GetFile with the bytes and the item version", async () => {
    const response = await call("file=report.docx&action=getfile");
    expect(response.status).toBe(200);
    expectCors(response);
    expect(response.headers.get("content-type")).toBe("application/octet-stream");
    expect(response.headers.get("x-wopi-itemversion")).toBe(ITEM_VERSION);
    expect(Buffer.from(await response.arrayBuffer())).toEqual(BYTES);
  });

  it("writes PutFile's body and answers the time; refuses an empty body", async () => {
    await expectError(
      await call("file=report.docx&action=putfile", { method: "POST" }),
      WOPI_ERRORS.noData.status,
      WOPI_ERRORS.noData.error,
    );
    const response = await call("file=report.docx&action=putfile", {
      method: "POST",
      body: "changed bytes",
    });
    expect(response.status).toBe(200);
    expectCors(response);
    const { LastModifiedTime } = (await response.json()) as { LastModifiedTime: string };
    expect(LastModifiedTime).toMatch(/GMT$/);
    const back = await call("file=report.docx&action=getfile");
    expect(await back.text()).toBe("changed bytes");
  });

  it.skipIf(REMOTE)("passes on the storage's refusal of a write as 500", async () => {
    server().switches.wopiWriteRefused.push("/report.docx");
    const response = await call("file=report.docx&action=putfile", { method: "POST", body: "x" });
    await expectError(response, 500, "storage file cannot be written");
  });

  it("answers an unknown action with 501", async () => {
    await expectError(
      await call("file=report.docx&action=lock"),
      WOPI_ERRORS.unknownAction.status,
      WOPI_ERRORS.unknownAction.error + "lock",
    );
  });
});

describe("the script's text", () => {
  it("holds every text and header list of the table verbatim", () => {
    const texts = [
      ...Object.values(WOPI_ERRORS).map((e) => `"${e.error}"`),
      ...Object.values(WOPI_ERRORS).map((e) => `SendError(${e.status}, "${e.error}`),
      `"${CORS_ALLOW_HEADERS}"`,
      `"${CORS_ALLOW_METHODS}"`,
      `"${CORS_EXPOSE_HEADERS}"`,
      `"X-WOPI-ItemVersion", "${ITEM_VERSION}"`,
      ...Object.entries(CHECK_FILE_INFO_FLAGS).map(([name, value]) => `info.${name} = ${value};`),
    ];
    for (const text of texts) expect(SCRIPT, text).toContain(text);
    expect(SCRIPT).not.toMatch(/Allow-Origin", "\*"/);
  });
});
