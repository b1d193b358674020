// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin, SQL_JS_FILES } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SCRIPTS = "/e2e/localindex/scripts/";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
const sqlRequests: string[] = [];
const warnings: string[] = [];

type Lab = Record<string, (...args: unknown[]) => Promise<unknown>>;
const lab = <T>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as unknown as { indexLab: Lab }).indexLab[n](...a), [
    name,
    args,
  ] as [string, unknown[]]) as Promise<T>;

const downloads = () => zenro.requests.filter((r) => r.path.endsWith("/index/mail.db")).length;

beforeAll(async () => {
  zenro = await startZenroServer();
  let origin: string;
  ({ vite, origin } = await startPageServer([
    engineFilesPlugin(SCRIPTS),
    engineFilesPlugin(SCRIPTS, sqlRequests, SQL_JS_FILES),
  ]));
  browser = await launchChromium();
  page = await browser.newPage();
  page.on("console", (m) => {
    if (m.type() === "warning") warnings.push(m.text());
  });
  await page.goto(`${origin}/e2e/localindex/index.html?server=${encodeURIComponent(zenro.url)}`);
  await page.waitForFunction(() => "indexLab" in window, undefined, { timeout: 20000 });
  await lab("signIn");
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

describe("server-built mail index in Chromium", () => {
  it("loads sql.js from beside app.js, downloads mail.db and searches it", async () => {
    expect(await lab("open")).toEqual({ ready: true, rows: 5, error: null });
    expect(sqlRequests).toEqual([SCRIPTS + "sql-wasm-browser.js", SCRIPTS + "sql-wasm.wasm"]);
    expect(await lab("search", "subject:(meeting)")).toEqual(["Sent Items:4"]);
    expect(await lab("search", "bob.second@example.test", { field: "From" })).toEqual(["INBOX:1"]);
    expect(await lab("search", "budget.v2.xlsx")).toEqual(["INBOX:3"]);
    expect(await lab("search", "pdf", { field: "AttachmentName" })).toEqual([
      "Archive:5",
      "INBOX:1",
    ]);
  });

  it("replaces a stored copy of an older indexing program with a fresh download", async () => {
    await lab("remove");
    zenro.switches.indexFile = "mail-old-flags.db";
    await lab("open");
    await lab("close");
    zenro.switches.indexFile = "mail.db";
    const before = downloads();
    expect(await lab("open")).toMatchObject({ ready: true, rows: 5 });
    expect(downloads()).toBe(before + 1);
    await lab("close");
    expect(await lab("open")).toMatchObject({ ready: true });
    expect(downloads()).toBe(before + 1);
  });

  it("stays off when the server answers an HTML page, warning once", async () => {
    await lab("remove");
    zenro.switches.indexFile = null;
    expect(await lab("open")).toEqual({ ready: false, rows: 0, error: "Failed to load index" });
    expect(await lab("open")).toMatchObject({ ready: false });
    expect(warnings.filter((w) => w.includes("the server has no mail index"))).toHaveLength(1);
    zenro.switches.indexFile = "mail.db";
  });
});
