// @vitest-environment node
// The files index and mirror in Chromium: started by the sign-in, the index
// downloaded or taken from its IndexedDB copy, the mirror loaded on first
// use and fed by the hub, the desktop shell's download command, and nothing
// of one user's files for the next one.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin, SQL_JS_FILES } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SCRIPTS = "/e2e/filesIndex/scripts/";
const SHOTS = new URL("../../build/reports/screenshots/filesIndex/", import.meta.url).pathname;
const ANN_ROWS = 9;
const NOT_SQLITE =
  "[FilesIndex] Not a SQLite database — files-index-helper likely not installed; falling back to live ZENRO.";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let harness: Awaited<ReturnType<typeof startNativeHarness>> | null = null;
let pageUrl: string;
let consoleLines: string[] = [];
const pageRequests: string[] = [];

interface LabState {
  user: string;
  ready: boolean;
  loading: boolean;
  rows: number;
  error: string | null;
}
type Lab = Record<string, (...args: unknown[]) => unknown>;
const labOn = <T>(on: Page, name: string, ...args: unknown[]) =>
  on.evaluate(([n, a]) => (window as unknown as { filesLab: Lab }).filesLab[n](...a), [
    name,
    args,
  ] as [string, unknown[]]) as Promise<T>;
const lab = <T>(name: string, ...args: unknown[]) => labOn<T>(page, name, ...args);

const downloads = () => zenro.requests.filter((r) => r.path.endsWith("/index/files.db")).length;
const fetches = () => zenro.filesIndex.fetches.length;
const hubSyncs = () => zenro.hubCalls.filter((c) => c.path === "files/sync-request");

async function load(on = page): Promise<void> {
  await on.goto(pageUrl);
  await on.waitForFunction(() => "filesLab" in window, undefined, { timeout: 180000 });
}

/** Waits until the index is ready, then shows it on the page. */
async function ready(on = page): Promise<LabState> {
  await on.waitForFunction(
    () =>
      (window as unknown as { filesLab: { state(): LabState } }).filesLab.state().ready === true,
    undefined,
    { timeout: 60000 },
  );
  await labOn(on, "show");
  return labOn<LabState>(on, "state");
}

async function until(check: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 60000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  let origin: string;
  ({ vite, origin } = await startPageServer([
    engineFilesPlugin(SCRIPTS),
    engineFilesPlugin(SCRIPTS, [], SQL_JS_FILES),
  ]));
  pageUrl = `${origin}/e2e/filesIndex/index.html?server=${encodeURIComponent(zenro.url)}`;
  browser = await launchChromium();
  page = await browser.newPage();
  page.on("console", (m) => consoleLines.push(m.text()));
  page.on("request", (r) => pageRequests.push(new URL(r.url()).pathname));
  // The first load transforms the client on Vite's server: slow on a busy machine.
  await load();
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
  await harness?.stop();
}, 30000);

beforeEach(() => {
  zenro.resetSwitches();
  consoleLines = [];
});

describe("files index in Chromium", () => {
  it("opens the downloaded index at sign-in, stores it per user and loads the mirror on first use", async () => {
    const mirrorModule = () => pageRequests.filter((p) => p.endsWith("/src/files/filesSync.ts"));
    expect(mirrorModule()).toEqual([]);
    await lab("signIn", "ann", "ann-pass");
    expect(await ready()).toMatchObject({ user: "ann", rows: ANN_ROWS, error: null });
    expect(downloads()).toBe(1);
    expect(await lab("storedKeys")).toEqual(["files.db:ann"]);
    expect(await lab("search", "report")).toEqual(["docs/report.txt"]);
    expect(mirrorModule()).toHaveLength(1);
    // The mirror asked the hub for the root, and the hub's rows came back.
    await until(() => hubSyncs().length === 1, "the mirror's sync request");
    expect(hubSyncs()[0].body).toMatchObject({ account: "ann", folderPath: "/", knownPaths: [] });
    await page.waitForFunction(
      async () =>
        ((await (window as unknown as { filesLab: Lab }).filesLab.mirrorPaths()) as string[])
          .length === 9,
      undefined,
      { timeout: 60000 },
    );
    expect(await lab("mirrorPaths")).toContain("/docs/report.txt");
    await lab("show");
    await page.screenshot({ path: SHOTS + "signed-in.png" });
  }, 120000);

  it("opens the stored copy after a reload with the server's index gone, and syncs it", async () => {
    zenro.switches.filesIndexFile = "none";
    zenro.files.put("ann", "/late.txt", Buffer.from("late"));
    const before = fetches();
    await load();
    await lab("signIn", "ann", "ann-pass");
    expect((await ready()).rows).toBeGreaterThanOrEqual(ANN_ROWS);
    await until(() => fetches() > before, "the background sync");
    await page.waitForFunction(
      () =>
        ((window as unknown as { filesLab: Lab }).filesLab.files() as string[]).includes(
          "late.txt",
        ),
      undefined,
      { timeout: 60000 },
    );
    await lab("show");
    await page.screenshot({ path: SHOTS + "stored-copy.png" });
  }, 120000);

  it("ignores a 99-byte or non-SQLite server file and warns once per page", async () => {
    await load();
    for (const file of ["tiny", "notSqlite", "notSqlite"] as const) {
      zenro.switches.filesIndexFile = file;
      await lab("signIn", "ann", "ann-pass");
      expect((await ready()).rows).toBeGreaterThanOrEqual(ANN_ROWS);
      await lab("logout");
    }
    expect(consoleLines.filter((l) => l.startsWith("[FilesIndex] File too small:"))).toHaveLength(
      1,
    );
    expect(consoleLines.filter((l) => l === NOT_SQLITE)).toHaveLength(1);
  }, 120000);

  it("serves the next user none of the first user's rows, and builds an index from the first sync", async () => {
    await load();
    await lab("signIn", "ann", "ann-pass");
    await ready();
    await lab("logout");
    expect(await lab("files")).toEqual([]);
    zenro.switches.filesIndexFile = "none";
    zenro.files.put("cara", "/Projects/plan.txt", Buffer.from("plan"));
    await lab("signIn", "cara", "cara-pass");
    expect(await ready()).toMatchObject({ user: "cara", rows: 2 });
    expect(await lab("files")).toEqual(["Projects/plan.txt"]);
    expect(await lab("search", "report")).toEqual([]);
    expect(await lab("storedKeys")).toEqual(["files.db:ann", "files.db:cara"]);
    await page.screenshot({ path: SHOTS + "next-user.png" });
  }, 120000);

  it("downloads through the program's native command in the desktop shell; a 404 falls back to the copy", async () => {
    harness = await startNativeHarness();
    const context = await browser.newContext();
    await harness.installInto(context);
    const shell = await context.newPage();
    const shellRequests: string[] = [];
    shell.on("request", (request) => shellRequests.push(request.url()));
    const shellLines: string[] = [];
    shell.on("console", (m) => shellLines.push(m.text()));
    await load(shell);
    // The sign-in itself opens the index.
    const before = downloads();
    await labOn(shell, "signIn", "ann", "ann-pass");
    expect((await ready(shell)).rows).toBeGreaterThanOrEqual(ANN_ROWS);
    expect(downloads()).toBe(before + 1);
    expect(shellRequests.filter((url) => url.includes("files.db"))).toEqual([]);
    await labOn(shell, "logout");

    zenro.switches.filesIndexFile = "none";
    await labOn(shell, "signIn", "ann", "ann-pass");
    expect((await ready(shell)).rows).toBeGreaterThanOrEqual(ANN_ROWS);
    expect(downloads()).toBe(before + 2);
    // The native command refuses the 404 answer: no download, no warning about its contents.
    expect(shellLines.filter((l) => l.startsWith("[FilesIndex] Download failed:"))).toHaveLength(1);
    expect(shellLines.filter((l) => l.startsWith("[FilesIndex] Not a SQLite"))).toEqual([]);
    await shell.screenshot({ path: SHOTS + "desktop-shell.png" });
    await context.close();
  }, 120000);
});
