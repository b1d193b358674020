// @vitest-environment node
// The message list in Chromium over the mail store, signed in to the test
// server: the four layouts, conversation rows, the bulk bar, the row menu,
// the empty and loading states (each with a screenshot), a drag with the
// browser's own DataTransfer, and a folder of 10,000 messages scrolled
// through with only the rows near the window rendered.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/emailList/", import.meta.url).pathname;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let origin: string;

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/emailList/"),
  ]));
  browser = await launchChromium();
  // The first load compiles the list and its stores on Vite's server.
  const page = await newPage();
  await page.close();
}, 180000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

async function newPage(user = "ann"): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 760, height: 820 },
    locale: "en-US",
    timezoneId: "UTC",
  });
  const page = await context.newPage();
  page.setDefaultTimeout(120000);
  await page.goto(`${origin}/e2e/emailList/index.html`);
  await page.waitForFunction(() => window.listPage !== undefined);
  await page.evaluate(
    ([server, name]) => window.listPage.signIn(server, name, `${name}-pass`),
    [zenro.url, user],
  );
  page.setDefaultTimeout(20000);
  return page;
}

const shot = (page: Page, name: string) =>
  page.locator("[data-testid=email-list]").screenshot({ path: SHOTS + name + ".png" });

const day = (offset: number, hour = 9) =>
  new Date(Date.UTC(2026, 11, 17 - offset, hour, 30)).toISOString();

const ROWS = [
  {
    uid: "1",
    from: "Ada Lovelace <ada@example.test>",
    subject: "Quarterly report",
    date: day(0),
    size: 18432,
    flags: ["$Label1", "$Label4"],
    read: false,
    flagged: true,
    hasAttachment: true,
    attachments: [
      { partId: "2", filename: "report.pdf", type: "application/pdf", size: 1 },
      { partId: "3", filename: "notes.txt", type: "text/plain", size: 1 },
    ],
    preview: "Here are the figures for the last quarter, with the notes from the meeting.",
  },
  {
    uid: "2",
    from: "Grace <b>Hopper</b> <grace@example.test>",
    subject: "<i>Markup</i> stays text",
    date: day(40),
    size: 912,
    answered: true,
    preview: "A subject holding markup shows as text.",
  },
  {
    uid: "3",
    from: "Alan Turing <alan@example.test>",
    subject: "Lunch on Friday?",
    date: day(400),
    size: 2 * 1048576 + 1000,
    forwarded: true,
    flags: ["$Label3"],
  },
  { uid: "4", from: "no-reply@example.test", subject: "", date: day(3), size: 40 },
];

describe("the list's views", { timeout: 120000 }, () => {
  let page: Page;
  beforeAll(async () => {
    page = await newPage();
  }, 180000);

  it.each([
    ["compact", 32],
    ["comfortable", 48],
    ["twoline", 56],
    ["spacious", 96],
  ])("shows the %s layout with %i-pixel rows", async (layout, height) => {
    await page.evaluate(
      ([rows, name]) => {
        window.listPage.layout(name);
        window.listPage.show("INBOX", rows);
      },
      [ROWS, layout] as const,
    );
    await expect
      .poll(() =>
        page
          .locator(".email-row")
          .first()
          .evaluate((el) => (el as HTMLElement).offsetHeight),
      )
      .toBe(height);
    expect(await page.evaluate(() => window.listPage.renderedUids())).toEqual(["1", "4", "2", "3"]);
    // Markup in a subject or sender is text, never elements.
    expect(await page.locator("[data-uid='2'] .row-subject").textContent()).toContain(
      "<i>Markup</i> stays text",
    );
    expect(await page.locator("[data-uid='2'] i, [data-uid='2'] .sender-text b").count()).toBe(0);
    await shot(page, `layout-${layout}`);
  });

  it("shows the bulk bar with the selection's count and the row menu", async () => {
    await page.evaluate(
      ([rows]) => {
        window.listPage.layout("comfortable");
        window.listPage.show("INBOX", rows);
        window.listPage.select(["1", "2"]);
        window.listPage.open("1");
      },
      [ROWS] as const,
    );
    expect(await page.textContent("[data-testid=bulk-count]")).toBe("/2");
    expect(
      await page
        .locator("[data-testid=master-check]")
        .evaluate((el) => (el as HTMLInputElement).indeterminate),
    ).toBe(true);
    await shot(page, "bulk-bar");

    await page.click("[data-uid='2']", { button: "right" });
    expect(await page.textContent("[data-action=copy-attachment]")).toContain(
      "Copy as Attachment (2)",
    );
    await page.screenshot({ path: SHOTS + "context-menu.png" });
    await page.click("[data-action=copy-attachment]");
    await page.click("[data-uid='3']", { button: "right", position: { x: 740, y: 20 } });
    // Kept 4 pixels inside the window.
    const box = (await page.locator(".list-context-menu").boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(756);
    expect(await page.textContent(".list-context-menu")).toContain("Add to Clipboard");
    await page.mouse.click(5, 5);
    await expect.poll(() => page.locator(".list-context-menu").count()).toBe(0);
    await page.evaluate(() => window.listPage.select([]));
  });

  it("shows conversations", async () => {
    await page.evaluate(() =>
      window.listPage.threads([
        {
          id: "t1",
          participants: ["Ada Lovelace", "Grace Hopper", "Alan Turing"],
          totalCount: 4,
          unreadCount: 1,
          hasAttachment: true,
          folders: ["INBOX", "Sent Items"],
          latestEmail: { date: new Date(), subject: "Plans for the release" },
        },
        {
          id: "t2",
          participants: ["bob"],
          totalCount: 1,
          unreadCount: 0,
          folders: ["INBOX"],
          latestEmail: { date: new Date(Date.UTC(2026, 2, 3)), subject: "" },
        },
      ]),
    );
    expect(await page.locator(".thread-initials").allTextContents()).toEqual(["AL", "BO"]);
    expect(await page.locator(".thread-participants").allTextContents()).toEqual([
      "Ada Lovelace +2",
      "bob",
    ]);
    expect(await page.locator(".thread-count").allTextContents()).toEqual(["4"]);
    expect(await page.locator(".thread-folders").count()).toBe(1);
    await shot(page, "conversations");
    await page.evaluate(() => window.listPage.threads([]));
  });

  it("shows the loading and the empty states", async () => {
    await page.evaluate(() => {
      window.listPage.show("INBOX", []);
      window.listPage.loading(true);
    });
    await page.waitForSelector("[data-testid=list-spinner]");
    await shot(page, "loading");
    await page.evaluate(() => window.listPage.loading(false));
    expect(await page.textContent(".list-empty")).toContain("No emails in this folder");
    await shot(page, "empty");
    await page.evaluate(() => window.listPage.search(true));
    expect(await page.textContent(".list-empty")).toContain("No messages match your search");
    await shot(page, "empty-search");
    await page.evaluate(() => window.listPage.search(false));
  });

  it("hands the browser's DataTransfer the drag item, the emails and the image", async () => {
    await page.evaluate(
      ([rows]) => {
        window.listPage.show("INBOX", rows);
        window.listPage.select(["3", "4"]);
      },
      [ROWS] as const,
    );
    const drag = async (uid: string) => {
      const transfer = await page.evaluateHandle(() => new DataTransfer());
      await page.dispatchEvent(`[data-uid='${uid}']`, "dragstart", { dataTransfer: transfer });
      return transfer.evaluate((t) => ({
        item: JSON.parse(t.getData("application/json")) as Record<string, unknown>,
        emails: JSON.parse(t.getData("application/x-norva-emails")) as unknown[],
      }));
    };
    const one = await drag("2");
    expect(one.item).toMatchObject({ type: "message", uid: "2", sourceFolder: "INBOX" });
    expect(one.emails).toEqual([{ uid: "2", subject: "<i>Markup</i> stays text", size: 912 }]);
    const two = await drag("3");
    expect(two.item).toMatchObject({ uid: "3", uids: ["3", "4"] });
    expect(await page.evaluate(() => window.listPage.dragImages.slice(-2))).toEqual([
      "<i>Markup</i> stays text",
      "2 mails",
    ]);
    await expect.poll(() => page.locator(".email-drag-image").count()).toBe(0);
  });
});

describe("a folder of 10,000 messages", { timeout: 180000 }, () => {
  let page: Page;
  beforeAll(async () => {
    page = await newPage("lena");
    await page.evaluate(() => {
      window.listPage.layout("comfortable");
      return window.listPage.loadFolder("Bulk", 10000);
    });
  }, 180000);

  const rendered = () => page.evaluate(() => window.listPage.renderedUids());
  const scrollTo = (top: number) =>
    page.evaluate((y) => {
      const el = document.querySelector<HTMLElement>("[data-testid=list-scroller]")!;
      el.scrollTop = y;
      el.dispatchEvent(new Event("scroll"));
    }, top);
  // Newest first: the row at index k is message 10,000 − k.
  const uidAt = (index: number) => String(10000 - index);

  it("renders 38 rows at the top and rows 975 to 1037 at row 1000", async () => {
    await expect.poll(async () => (await rendered()).length).toBe(38);
    expect((await rendered())[0]).toBe(uidAt(0));
    expect(await page.textContent("[data-testid=list-count]")).toBe("10000 / 3334");
    await shot(page, "bulk-folder-top");
    await scrollTo(48000);
    await expect.poll(async () => (await rendered())[0]).toBe(uidAt(975));
    const at1000 = await rendered();
    expect(at1000).toHaveLength(63);
    expect(at1000[at1000.length - 1]).toBe(uidAt(1037));
    await shot(page, "bulk-folder-row-1000");
  });

  it("keeps the rendered rows near the window's while the wheel scrolls", async () => {
    await scrollTo(0);
    await page.hover("[data-testid=list-scroller]");
    const counts: number[] = [];
    for (let step = 0; step < 30; step++) {
      await page.mouse.wheel(0, 4000);
      counts.push((await rendered()).length);
    }
    const top = await page.$eval("[data-testid=list-scroller]", (el) => el.scrollTop);
    expect(top).toBeGreaterThan(10000);
    expect(Math.max(...counts)).toBeLessThanOrEqual(63);
    expect(Math.min(...counts)).toBeGreaterThanOrEqual(38);
  });

  it("scrolls a hovered row just into view", async () => {
    await scrollTo(0);
    await page.evaluate((uid) => window.listPage.hover(uid), uidAt(20));
    const scrollTop = () => page.$eval("[data-testid=list-scroller]", (el) => el.scrollTop);
    await expect.poll(scrollTop).toBe(21 * 48 - 600);
    await page.evaluate((uid) => window.listPage.hover(uid), uidAt(2));
    await expect.poll(scrollTop).toBe(2 * 48);
    await page.evaluate(() => window.listPage.hover(null));
  });
});
