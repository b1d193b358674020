// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import type { CacheLab } from "./cache/main";
import { CACHE_SCHEMA_V3 } from "../tests/helpers/idbSchema";

let vite: ViteDevServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(`${origin}/e2e/cache/index.html`);
  await page.waitForFunction(() => "cacheLab" in window, undefined, { timeout: 20000 });
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

/** Runs one of the page's scenarios in Chromium. */
async function run<K extends keyof CacheLab>(name: K): Promise<Awaited<ReturnType<CacheLab[K]>>> {
  const result: unknown = await page.evaluate(
    (n: string) =>
      (window as unknown as { cacheLab: Record<string, () => Promise<unknown>> }).cacheLab[n](),
    name,
  );
  return result as Awaited<ReturnType<CacheLab[K]>>;
}

describe("browser mail cache in Chromium", () => {
  it("upgrades an older database to version 3 with exactly its stores and indexes", async () => {
    const schema = await run("upgradeAndSchema");
    expect(Object.keys(schema).sort()).toEqual(Object.keys(CACHE_SCHEMA_V3));
    expect(schema.emailIndex).toEqual(CACHE_SCHEMA_V3.emailIndex);
    expect(schema.emails.indexes).toEqual([
      ["by_folder", ["username", "folder"], false],
      ["by_username", "username", false],
    ]);
  });

  it("writes nothing without a cache user and round-trips summaries with one", async () => {
    expect(await run("summaries")).toEqual({
      withoutUser: [],
      subject: "Grüße",
      isDate: true,
      count: { emails: 1, emailContent: 0, folderMeta: 0 },
    });
  });

  it("keeps 1 MiB attachments as blobs of their type and leaves 12 MiB out", async () => {
    expect(await run("attachmentBlobs")).toEqual({
      type: "application/pdf",
      same: true,
      large: false,
    });
  });

  it("gives up an open blocked by another connection after 5 s; the next one succeeds", async () => {
    expect(await run("blockedOpen")).toEqual({
      first: "IndexedDB open timed out",
      second: 3,
    });
  }, 20000);
});
