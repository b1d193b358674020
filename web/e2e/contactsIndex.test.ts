// @vitest-environment node
// The contacts index in Chromium: sql.js from beside the page's app.js, the
// copy kept in IndexedDB across a reload, and nothing of one user's contacts
// for the next one.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin, SQL_JS_FILES } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { contactItem } from "../../testing/zenro-server/contacts.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SCRIPTS = "/e2e/contactsIndex/scripts/";
const SHOTS = new URL("../../build/reports/screenshots/contactsIndex/", import.meta.url).pathname;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let harness: Awaited<ReturnType<typeof startNativeHarness>> | null = null;
let pageUrl: string;
const sqlRequests: string[] = [];

type Lab = Record<string, (...args: unknown[]) => Promise<unknown>>;
const lab = <T>(name: string, ...args: unknown[]) => labOn<T>(page, name, ...args);
const labOn = <T>(on: Page, name: string, ...args: unknown[]) =>
  on.evaluate(([n, a]) => (window as unknown as { contactsLab: Lab }).contactsLab[n](...a), [
    name,
    args,
  ] as [string, unknown[]]) as Promise<T>;

const downloads = () => zenro.requests.filter((r) => r.path.endsWith("/index/contacts.db")).length;
const card = (fn: string, email: string) =>
  contactItem(`<vCard><FN><VALUE>${fn}</VALUE></FN><EMAIL><VALUE>${email}</VALUE></EMAIL></vCard>`);

async function load(on = page): Promise<void> {
  await on.goto(pageUrl);
  await on.waitForFunction(() => "contactsLab" in window, undefined, { timeout: 180000 });
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      "INBOX",
      {
        path: "Contacts",
        class: "IPF.Contact",
        messages: [card("Zoe Zed", "zoe@example.test"), card("Adam Apple", "adam@example.test")],
      },
    ],
  });
  let origin: string;
  ({ vite, origin } = await startPageServer([
    engineFilesPlugin(SCRIPTS),
    engineFilesPlugin(SCRIPTS, sqlRequests, SQL_JS_FILES),
  ]));
  pageUrl = `${origin}/e2e/contactsIndex/index.html?server=${encodeURIComponent(zenro.url)}`;
  browser = await launchChromium();
  page = await browser.newPage();
  // The first load transforms the client on Vite's server: slow on a busy machine.
  await load();
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
  await harness?.stop();
}, 30000);

describe("contacts index in Chromium", () => {
  it("keeps the downloaded index in IndexedDB and opens it again after a reload", async () => {
    await lab("signIn", "ann", "ann-pass");
    expect(await lab("open")).toEqual({ ready: true, rows: 2 });
    expect(sqlRequests).toEqual([SCRIPTS + "sql-wasm-browser.js", SCRIPTS + "sql-wasm.wasm"]);
    expect(downloads()).toBe(1);
    expect(await lab("storedKeys")).toEqual(["contacts.db:ann"]);
    await page.screenshot({ path: SHOTS + "downloaded.png" });

    await load();
    await lab("signIn", "ann", "ann-pass");
    expect(await lab("open")).toEqual({ ready: true, rows: 2 });
    expect(downloads()).toBe(1);
    expect(await lab("search", "zoe")).toEqual(["Contacts:Zoe Zed"]);
    await page.screenshot({ path: SHOTS + "reloaded.png" });
  }, 120000);

  it("never answers one user's contacts to the next user after a logout", async () => {
    await lab("logout");
    expect(await lab("search", "zoe")).toEqual([]);
    await lab("signIn", "cleo", "cleo-pass");
    const opened = await lab<{ ready: boolean }>("open");
    expect(opened.ready).toBe(true);
    expect(await lab("search", "zoe")).toEqual([]);
    expect(await lab("search", "example", { field: "email" })).toEqual([]);
    await page.screenshot({ path: SHOTS + "next-user.png" });
  }, 120000);

  it("downloads through the program's native command inside the desktop shell", async () => {
    harness = await startNativeHarness();
    const context = await browser.newContext();
    await harness.installInto(context);
    const shell = await context.newPage();
    const pageRequests: string[] = [];
    shell.on("request", (request) => pageRequests.push(request.url()));
    await load(shell);
    await labOn(shell, "signIn", "ann", "ann-pass");
    const before = downloads();
    expect(await labOn(shell, "open")).toEqual({ ready: true, rows: 2 });
    expect(downloads()).toBe(before + 1);
    expect(pageRequests.filter((url) => url.includes("contacts.db"))).toEqual([]);
    expect(await labOn(shell, "search", "adam")).toEqual(["Contacts:Adam Apple"]);
    await shell.screenshot({ path: SHOTS + "desktop-shell.png" });
    await context.close();
  }, 120000);
});
