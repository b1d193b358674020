// @vitest-environment node
// The contacts index from a production build (fixed file names, one
// directory, the page's runtime files at its root): with no script named as
// the loader looks for, sql.js's module is fetched from beside the page.
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { engineAssets, sqlJsAssets } from "../engineAssets";
import { launchChromium } from "./pageServer";
import { contactItem } from "../../testing/zenro-server/contacts.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const WEB = new URL("..", import.meta.url).pathname;
const SHOTS = new URL("../../build/reports/screenshots/contactsIndex/", import.meta.url).pathname;

let out: string;
let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let browser: Browser;

beforeAll(async () => {
  out = mkdtempSync(path.join(tmpdir(), "norva-contacts-dist-"));
  await build({
    configFile: false,
    root: path.join(WEB, "e2e/contactsIndex/built"),
    base: "./",
    logLevel: "silent",
    plugins: [engineAssets(path.join(WEB, "../build/wasm/engine")), sqlJsAssets()],
    build: {
      outDir: out,
      emptyOutDir: true,
      assetsDir: "",
      modulePreload: false,
      rollupOptions: {
        input: { page: path.join(WEB, "e2e/contactsIndex/built/index.html") },
        output: {
          entryFileNames: "[name].js",
          chunkFileNames: "[name].js",
          assetFileNames: "[name][extname]",
        },
      },
    },
  });
  zenro = await startZenroServer({ frontEnd: out });
  zenro.mail.load("ann", {
    folders: [
      {
        path: "Contacts",
        class: "IPF.Contact",
        messages: [contactItem("<vCard><FN><VALUE>Zoe Zed</VALUE></FN></vCard>")],
      },
    ],
  });
  browser = await launchChromium();
}, 180000);

afterAll(async () => {
  await browser?.close();
  await zenro?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

describe("contacts index from the built front end", () => {
  it("loads sql-wasm.wasm from beside the page when no script is named app.js", async () => {
    expect(readdirSync(out)).toEqual(expect.arrayContaining(["index.html", "sql-wasm.wasm"]));
    const page = await browser.newPage();
    const fetched: string[] = [];
    page.on("request", (request) => fetched.push(new URL(request.url()).pathname));
    await page.goto(`${zenro.url}/index.html?server=${encodeURIComponent(zenro.url)}`);
    await page.waitForFunction(() => "contactsLab" in window, undefined, { timeout: 60000 });
    const scripts = await page.evaluate(() => Array.from(document.scripts).map((s) => s.src));
    expect(scripts.some((src) => src.includes("app.js") || src.includes("MailView.js"))).toBe(
      false,
    );
    const result = await page.evaluate(async () => {
      const lab = (
        window as unknown as { contactsLab: Record<string, (...a: unknown[]) => unknown> }
      ).contactsLab;
      await lab.signIn("ann", "ann-pass");
      return { opened: await lab.open(), found: lab.search("zoe") };
    });
    expect(result).toEqual({ opened: { ready: true, rows: 1 }, found: ["Contacts:Zoe Zed"] });
    expect(fetched).toContain("/sql-wasm.wasm");
    await page.screenshot({ path: SHOTS + "built.png" });
    await page.close();
  }, 60000);
});
