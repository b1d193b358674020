import { createServer, type IncomingMessage, type Server } from "node:http";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { cleanupNames, registerCleanup, runCleanups } from "../../src/core/cleanup";
import {
  getHelperStatus,
  probeHelperStatus,
  readStatus,
  resetHelperStatus,
} from "../../src/core/helperProbes";
import { httpCall } from "../../src/core/httpCall";
import { clearPrefsCache, readPrefs } from "../../src/core/prefs";
import { provideClientServices } from "../../src/core/services";
import { cleanupSession } from "../../src/core/sessionState";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

// A web service the test server fetches on the page's behalf; it answers
// what it received.
let echo: Server;
let echoUrl = "";
const received: Array<{ method: string; headers: IncomingMessage["headers"]; body: string }> = [];

beforeAll(async () => {
  echo = createServer((req, res) => {
    let body = "";
    req.on("data", (c: Buffer) => (body += c.toString()));
    req.on("end", () => {
      received.push({ method: req.method!, headers: req.headers, body });
      res.writeHead(201, { "Content-Type": "text/plain" });
      res.end("echo:" + body);
    });
  });
  await new Promise<void>((resolve) => echo.listen(0, "127.0.0.1", resolve));
  echoUrl = `http://127.0.0.1:${(echo.address() as { port: number }).port}/hook`;
});
afterAll(async () => {
  await new Promise((resolve) => echo.close(resolve));
});
beforeEach(() => {
  received.length = 0;
  provideClientServices({ resetHelperStatus });
});

async function signedIn(prefs: Record<string, string> = {}) {
  (server().users.get("ann") as { prefs?: Record<string, string> }).prefs = prefs;
  const client = initZENROClient({ baseUrl: server().url });
  await client.login("ann", "ann-pass");
  clearPrefsCache();
  await readPrefs();
  return client;
}

const sent = (op: string) =>
  server()
    .syncBodies()
    .filter((b) => b.includes("<" + op + " "));

describe("server-side HTTP call", () => {
  it("sends only the URL when nothing else is given", async () => {
    await signedIn();
    const answer = await httpCall(echoUrl);
    expect(sent("retrieveURL")[0]).toMatch(
      /^<ZENRO><retrieveURL url="[^"]+\/hook" id="req_\d+"\/><\/ZENRO>$/,
    );
    expect(answer).toMatchObject({ responseCode: 201, body: "echo:" });
  });

  it("escapes the body and the headers as element text", async () => {
    await signedIn();
    const answer = await httpCall(echoUrl, {
      method: "POST",
      timeout: 5,
      contentType: "text",
      contentSubtype: "html",
      body: '<p class="x">Tom & Jerry</p>',
      headers: { "X-Note": "a<b>&c" },
    });
    const request = sent("retrieveURL")[0];
    expect(request).toContain(
      '<retrieveURL url="' +
        echoUrl +
        '" timeout="5" method="POST" Content-Type="text" Content-Subtype="html"',
    );
    expect(request).toContain(
      '<body>&lt;p class="x"&gt;Tom &amp; Jerry&lt;/p&gt;</body>' +
        '<supplFields><field name="X-Note">a&lt;b&gt;&amp;c</field></supplFields>',
    );
    expect(received[0]).toMatchObject({ method: "POST", body: '<p class="x">Tom & Jerry</p>' });
    expect(received[0].headers["x-note"]).toBe("a<b>&c");
    expect(received[0].headers["content-type"]).toBe("text/html");
    expect(answer.body).toBe('echo:<p class="x">Tom & Jerry</p>');
  });

  it("passes the server's error on", async () => {
    await signedIn();
    server().switches.opErrorText = { retrieveURL: "URL not allowed" };
    await expect(httpCall(echoUrl)).rejects.toThrow("URL not allowed");
  });
});

describe("clean-up registry", () => {
  it("keeps a re-registered name in its place and runs past a failing clean-up", async () => {
    const ran: string[] = [];
    registerCleanup("t-first", () => void ran.push("first (old)"));
    registerCleanup("t-failing", () => {
      throw new Error("boom");
    });
    registerCleanup("t-last", async () => {
      await Promise.resolve();
      ran.push("last");
    });
    registerCleanup("t-first", () => void ran.push("first (new)"));
    const names = cleanupNames();
    expect(names.filter((n) => n.startsWith("t-"))).toEqual(["t-first", "t-failing", "t-last"]);
    expect(names.indexOf("prefs")).toBeLessThan(names.indexOf("t-first"));
    await runCleanups();
    expect(ran).toEqual(["first (new)", "last"]);
    expect(console.error).toHaveBeenCalledWith("[Cleanup] Error in t-failing:", expect.any(Error));
  });
});

describe("helper probes", () => {
  it("finds every helper the server has, and no meeting bridge unless enabled", async () => {
    await signedIn({ MPZoomEnabled: "<MPZoomEnabled>NO</MPZoomEnabled>" });
    expect(getHelperStatus()).toEqual({
      emailIndex: null,
      fileIndex: null,
      sharingDb: null,
      zoom: null,
    });
    const status = await probeHelperStatus();
    expect(status).toEqual({ emailIndex: true, fileIndex: true, sharingDb: true, zoom: false });
    expect(getHelperStatus()).toEqual(status);
    expect(sent("retrieveURL")).toHaveLength(0);
    const pings = sent("taskStart").filter((b) => b.includes('"command":"ping"'));
    expect(pings.join()).toContain('programName="filesindex"');
    expect(pings.join()).toContain('programName="accessrights"');
    const probe = sent("taskStart").find((b) => b.includes("multimailboxsearch"))!;
    expect(probe).toContain('"setName":"__probe__"');
    expect(probe).toContain('"mailbox":["INBOX"]');
  });

  it("answers false for a mail index that sends no taskEvent, and leaves no handler", async () => {
    const client = await signedIn();
    server().switches.taskEvents = false;
    server().switches.taskPrograms = ["multimailboxsearch"];
    const started = Date.now();
    const status = await probeHelperStatus();
    expect(Date.now() - started).toBeGreaterThanOrEqual(990);
    expect(status).toMatchObject({ emailIndex: false, fileIndex: false, sharingDb: false });
    expect(client.asyncHandlers.get("taskEvent") ?? []).toHaveLength(0);
    expect(client.asyncHandlers.get("taskCreated") ?? []).toHaveLength(0);
  });

  it("reaches the meeting bridge through the server when it is enabled", async () => {
    const zoom = (url: string) => ({
      MPZoomEnabled: "<MPZoomEnabled>YES</MPZoomEnabled>",
      MPZoomAccountId: "<MPZoomAccountId>acct-1</MPZoomAccountId>",
      MPZoomAPIUrl: `<MPZoomAPIUrl>${url}</MPZoomAPIUrl>`,
    });
    await signedIn(zoom(echoUrl));
    expect((await probeHelperStatus()).zoom).toBe(true);
    expect(sent("retrieveURL")[0]).toContain('timeout="1"');
    await signedIn(zoom("http://127.0.0.1:1/"));
    expect((await probeHelperStatus()).zoom).toBe(false);
  });

  it("forgets the answers at logout", async () => {
    await signedIn();
    await probeHelperStatus();
    cleanupSession();
    expect(getHelperStatus()).toEqual({
      emailIndex: null,
      fileIndex: null,
      sharingDb: null,
      zoom: null,
    });
  });
});

describe("account status", () => {
  const account = () => server().users.get("ann") as { status?: Record<string, string> };

  it.each([
    ["yes", true],
    ["YES", true],
    ["no", false],
    [undefined, false],
  ])("reads EncryptedMailboxesAllowed %s as %s", async (flag, allowed) => {
    account().status = { mailboxSize: "2048", messagesTotal: "12" };
    if (flag) account().status!.encryptedMailboxesAllowed = flag;
    await signedIn();
    const status = await readStatus();
    expect(status).toMatchObject({ mailboxSize: 2048, messagesTotal: 12 });
    expect(status.encryptedMailboxesAllowed).toBe(allowed);
  });
});
