// @vitest-environment node
// The search panel in Chromium, signed in to the test server: what each road
// sends (the server's search task as the test server receives it), the
// chooser and the tabs, and the panel's progress and empty states, with
// screenshots of each.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/searchPanel/", import.meta.url).pathname;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let origin: string;
const pages = new Map<string, Page>();

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  ({ vite, origin } = await startPageServer([vue(), engineFilesPlugin("/e2e/searchPanel/")]));
  browser = await launchChromium();
}, 90000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

/** One signed-in page per time zone, kept for the suite. */
async function pageIn(timezoneId = "UTC"): Promise<Page> {
  const known = pages.get(timezoneId);
  if (known) return known;
  const context = await browser.newContext({
    viewport: { width: 900, height: 700 },
    locale: "en-US",
    timezoneId,
  });
  const page = await context.newPage();
  // The first load compiles the panel and its stores on Vite's server.
  page.setDefaultTimeout(60000);
  await page.goto(`${origin}/e2e/searchPanel/index.html?server=${encodeURIComponent(zenro.url)}`);
  await page.waitForFunction(() => window.searchPage !== undefined);
  await page.evaluate(() => window.searchPage.signIn("ann", "ann-pass"));
  page.setDefaultTimeout(10000);
  pages.set(timezoneId, page);
  return page;
}

const shot = (page: Page, name: string) =>
  page.locator("[data-testid=search-panel]").screenshot({ path: SHOTS + name + ".png" });

/** The query of every search task the server has been asked to start. */
function searchQueries(): Array<Record<string, unknown>> {
  const unescape = (text: string) =>
    text
      .replace(/&quot;/g, '"')
      .replace(/&apos;/g, "'")
      .replace(/&lt;/g, "<")
      .replace(/&gt;/g, ">")
      .replace(/&amp;/g, "&");
  return zenro
    .syncBodies()
    .filter((body: string) => body.includes("multimailboxsearch"))
    .map((body: string) => {
      const param = /<param>([\s\S]*?)<\/param>/.exec(body)![1];
      return (JSON.parse(unescape(param)) as { query: Record<string, unknown> }).query;
    });
}

async function nextQuery(before: number): Promise<Record<string, unknown>> {
  await expect.poll(() => searchQueries().length, { timeout: 10000 }).toBeGreaterThan(before);
  return searchQueries()[before];
}

type Step = (page: Page) => Promise<unknown>;
const tab =
  (mode: string): Step =>
  (page) =>
    page.click(`[data-mode=${mode}]`);
const fill =
  (id: string, value: string): Step =>
  (page) =>
    page.fill(`[data-testid=${id}]`, value);

describe("the server road", { timeout: 90000 }, () => {
  it.each<[string, Step[], Record<string, unknown>]>([
    [
      "text in one field",
      [fill("search-text", "ab"), (p) => p.selectOption("[data-testid=search-field]", "Subject")],
      { filter: "ab", filterField: "Subject", mailbox: ["INBOX"] },
    ],
    [
      "a label",
      [tab("labels"), (p) => p.click("[data-flag='$Label2']")],
      { filter: "$Label2", filterField: "FLAGS", mailbox: ["INBOX"] },
    ],
    [
      "flags",
      [tab("flags"), (p) => p.check("text=Unread"), (p) => p.check("text=Flagged")],
      { filter: "!Seen,Flagged", filterField: "FLAGS" },
    ],
    [
      "Word attachments of a sender",
      [tab("attachment"), (p) => p.click("[data-type=docx]"), fill("attachment-sender", "ann")],
      { filter: "doc,docx,odt,rtf", filterField: "Attachment", fromFilter: "ann" },
    ],
    [
      "attachment content over all folders",
      [
        tab("attachment"),
        fill("attachment-content", "budget"),
        (p) => p.check("[data-testid=all-mailboxes]"),
      ],
      { filter: "budget", filterField: "AttachmentContent", mailbox: ["INBOX", "Archive"] },
    ],
  ])("sends %s", async (_, steps, expected) => {
    const page = await pageIn();
    await page.evaluate(() => window.searchPage.open());
    // Neither the cache nor the local index is ready: the form shows at once.
    await expect
      .poll(() => page.textContent("[data-testid=search-heading]"))
      .toContain("Server search");
    await page.click("[data-testid=search-clear]").catch(() => undefined);
    for (const step of steps) await step(page);
    const before = searchQueries().length;
    await page.click("[data-testid=search-go]");
    expect(await nextQuery(before)).toMatchObject(expected);
    await page.waitForSelector("#closed");
  });

  it.each(["America/Los_Angeles", "UTC", "Asia/Tokyo"])(
    "sends whole local days as the date filter in %s",
    async (zone) => {
      const page = await pageIn(zone);
      await page.evaluate(() => window.searchPage.open());
      await page.click("[data-testid=search-clear]").catch(() => undefined);
      await tab("date")(page);
      await fill("date-from", "2026-01-01")(page);
      await fill("date-to", "2026-01-02")(page);
      const before = searchQueries().length;
      await page.click("[data-testid=search-go]");
      expect(await nextQuery(before)).toMatchObject({
        filter: "#T01-01-2026_00:00:00~#T02-01-2026_23:59:59",
        filterField: "Date",
        mailbox: ["INBOX"],
      });
    },
  );

  it("searches INBOX when all folders are chosen and none is known", async () => {
    const page = await pageIn();
    await page.evaluate(() => window.searchPage.open({ known: "none" }));
    await page.click("[data-testid=search-clear]").catch(() => undefined);
    await page.check("[data-testid=all-mailboxes]");
    await fill("search-text", "lunch")(page);
    const before = searchQueries().length;
    await page.keyboard.press("Enter");
    expect(await nextQuery(before)).toMatchObject({ filter: "lunch", mailbox: ["INBOX"] });
  });
});

describe("the panel", { timeout: 90000 }, () => {
  it("takes two characters, not one", async () => {
    const page = await pageIn();
    await page.evaluate(() => window.searchPage.open());
    await page.click("[data-testid=search-clear]").catch(() => undefined);
    await fill("search-text", "a")(page);
    expect(await page.isDisabled("[data-testid=search-go]")).toBe(true);
    await fill("search-text", " ab ")(page);
    expect(await page.isDisabled("[data-testid=search-go]")).toBe(false);
  });

  it("offers only the targets that are ready, and shows each tab", async () => {
    const page = await pageIn();
    await page.evaluate(() => window.searchPage.open({ localIndex: true }));
    await page.click("[data-testid=search-clear]").catch(() => undefined);
    expect(await page.textContent("[data-testid=search-heading]")).toContain("Local index");
    await page.click("text=Change");
    const tiles = await page
      .locator("[data-testid=search-chooser] button")
      .evaluateAll((b) => b.map((e) => e.getAttribute("data-target")));
    expect(tiles).toEqual(["localIndex", "server"]);
    await shot(page, "chooser");
    await page.click("[data-target=server]");
    for (const mode of ["text", "labels", "flags", "date", "attachment"]) {
      await tab(mode)(page);
      if (mode === "labels") {
        await page.click("[data-flag='$Label1']");
        expect(await page.textContent(".search-panel__chosen")).toContain("Important");
      }
      if (mode === "attachment") await page.click("[data-type=docx]");
      await shot(page, `tab-${mode}`);
    }
  });

  it("shows the progress while a server search runs", async () => {
    const page = await pageIn();
    zenro.switches.searchNeverEnds = true;
    try {
      await page.evaluate(() => window.searchPage.open());
      await page.click("[data-testid=search-clear]").catch(() => undefined);
      await tab("text")(page);
      await fill("search-text", "never")(page);
      await page.click("[data-testid=search-go]");
      await page.waitForSelector("#closed");
      // The list would show it now; the panel opened again shows it too.
      await page.evaluate(() => window.searchPage.open());
      await page.waitForSelector("[data-testid=search-progress]");
      await shot(page, "running");
    } finally {
      zenro.switches.searchNeverEnds = false;
    }
  });

  it("searches an external account through its server without the cache in the browser", async () => {
    const page = await pageIn("Asia/Tokyo");
    await page.evaluate(() => {
      const inbox = {
        path: "INBOX",
        name: "Inbox",
        mailbox_type: "inbox",
        total: 0,
        unseen: 0,
        children: [],
        attributes: [],
      };
      window.searchPage.imapMode("acc-1", "", [inbox]);
      window.searchPage.open();
    });
    try {
      expect(await page.textContent("[data-testid=search-heading]")).toContain(
        "IMAP Search — External Account",
      );
      expect(await page.locator("text=Change").count()).toBe(0);
      expect(await page.isDisabled("[data-mode=labels]")).toBe(true);
      await tab("text")(page);
      const fields = await page
        .locator("[data-testid=search-field] option")
        .evaluateAll((options) => options.map((o) => (o as HTMLOptionElement).value));
      expect(fields).toEqual(["", "Subject", "From", "To", "Body"]);
      await shot(page, "imap-without-cache");
    } finally {
      await page.evaluate(() => window.searchPage.serverMode());
    }
  });

  it("says when a finished search found nothing, and Clear resets the form", async () => {
    const page = await pageIn();
    await page.evaluate(() => window.searchPage.open());
    await page.click("[data-testid=search-clear]").catch(() => undefined);
    await tab("text")(page);
    await fill("search-text", "zzzz-nothing")(page);
    await page.click("[data-testid=search-go]");
    await expect.poll(() => page.evaluate(() => window.searchPage.state().finished)).toBe(true);
    const seen = await page.evaluate(() => window.searchPage.progressSeen);
    expect(seen).toContain("Searching…");
    expect(seen.at(-1)).toBe("");
    await page.evaluate(() => window.searchPage.open());
    await page.waitForSelector("[data-testid=search-empty]");
    expect(await page.textContent("[data-testid=search-empty]")).toContain("No results found");
    await shot(page, "no-results");
    await page.click("[data-testid=search-clear]");
    expect(await page.inputValue("[data-testid=search-text]")).toBe("");
    expect(await page.locator("[data-testid=search-empty]").count()).toBe(0);
    // The search ends once the server has stopped its task.
    await expect.poll(() => page.evaluate(() => window.searchPage.state().active)).toBe(false);
  });
});
