// @vitest-environment node
// Reading a server message in Chromium through the program's real native
// commands: the raw message fetched and parsed natively, kept in the user's
// bodies.db, served from there next time, and the fall-through to folderRead.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let session: string;

const LONG_HTML =
  "<h1>Édition de janvier</h1><p>Voilà les nouvelles du mois, avec beaucoup plus de texte.</p>";

beforeAll(async () => {
  harness = await startNativeHarness();
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      { path: "INBOX", messages: [{ eml: "newsletter.eml" }, { eml: "inline-images.eml" }] },
    ],
  });
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  const context = await browser.newContext();
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/reading/index.html`);
  await page.waitForFunction(() => window.norvaReading !== undefined);
  await page.evaluate(async (url) => {
    const { native, signIn } = window.norvaReading;
    await native.invoke("offline_set_current_user", { username: "ann" });
    await signIn(url, "ann", "ann-pass");
  }, zenro.url);
  session = zenro.sessions.keys().next().value as string;
}, 120000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
  await harness?.stop();
}, 30000);

const read = (uid: string) => page.evaluate((u) => window.norvaReading.getEmail("INBOX", u), uid);
const rawGets = () => zenro.requests.filter((r) => r.path.includes("/MIME/")).map((r) => r.path);
const syncOps = () =>
  zenro.syncBodies().flatMap((body) => [...body.matchAll(/<(\w+) /g)].map((m) => m[1]));

function bodiesDb(): string {
  const find = (dir: string): string | undefined => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isFile() && entry.name === "bodies.db") return path;
      const found = entry.isDirectory() ? find(path) : undefined;
      if (found) return found;
    }
    return undefined;
  };
  const file = find(harness.home);
  if (!file) throw new Error("no bodies.db under the harness's home");
  return file;
}

const storedRows = () =>
  JSON.parse(
    execFileSync("sqlite3", [
      "-json",
      bodiesDb(),
      "SELECT account_id, folder, uid, html_bytes, headers_json FROM bodies ORDER BY uid",
    ]).toString() || "[]",
  ) as Array<Record<string, string | number>>;

async function until<T>(probe: () => T, done: (value: T) => boolean): Promise<T> {
  for (let i = 0; i < 200; i++) {
    const value = probe();
    if (done(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return probe();
}

describe("reading a message in Chromium", { timeout: 60000 }, () => {
  it("logs the failure of every raw URL form with the session id masked, into the console log file", async () => {
    zenro.switches.failRawUrls = ["handle-P.txt", "P.txt", "B"];
    const email = await read("2");
    zenro.switches.failRawUrls = [];
    expect(email.attachments.map((a) => a.partId)).toEqual(["02", "03"]);
    expect(syncOps()).toEqual(["folderOpen", "folderRead"]);

    const logFile = await page.evaluate(() =>
      window.norvaReading.native.invoke<string>("console_log_path"),
    );
    const log = await until(
      () => {
        try {
          return readFileSync(logFile, "utf8");
        } catch {
          return "";
        }
      },
      (text) => text.includes("all patterns failed"),
    );
    expect(log).toContain(
      "[getEmail] raw message of INBOX:2 not used: all patterns failed: [0] HTTP 404 | [1] HTTP 404 | " +
        `[2] HTTP 404 url0=${zenro.url}/Session/***/MIME/INBOX-MM-1/2-P.txt`,
    );
    expect(log).not.toContain(session);
  });

  it("reads a message through the native raw fetch, keeps it in bodies.db and serves it from there", async () => {
    zenro.requests.length = 0;
    const email = await read("1");
    expect(email.htmlBody).toBe(LONG_HTML);
    expect(email.messageId).toBe("<news-1@example.test>");
    expect(rawGets()).toEqual([`/Session/${session}/MIME/INBOX-MM-1/1-P.txt`]);
    expect(syncOps()).toEqual([]);

    const rows = await until(storedRows, (r) => r.some((row) => row.uid === "1"));
    const row = rows.find((r) => r.uid === "1")!;
    expect(row).toMatchObject({ account_id: "__ovk__", folder: "INBOX", uid: "1" });
    expect(row.html_bytes).toBe(new TextEncoder().encode(LONG_HTML).length);
    expect(JSON.parse(String(row.headers_json))).toMatchObject({
      v: 2,
      attachments: [],
      messageId: "<news-1@example.test>",
    });

    zenro.requests.length = 0;
    expect((await read("1")).htmlBody).toBe(LONG_HTML);
    expect(zenro.requests).toEqual([]);
  });
});
