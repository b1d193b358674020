// @vitest-environment node
// The reading pane in Chromium, signed in to the test server with the
// program's real native commands behind it: a newsletter read as a new user
// would (remote images blocked and shown, its PDF opened with a desktop
// program, printed, answered), a blocked print window, marking read offline
// through the outbox, drafts and scheduled mail, the label picker and the
// full-screen reader. Each state leaves a screenshot.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/viewer/", import.meta.url).pathname;

let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let opened: string;

const NEWSLETTER = "Harbour Weekly: spring schedule";

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  harness = await startNativeHarness();
  // The desktop program the user chose for files: it records what it was given.
  opened = join(harness.home, "opened.txt");
  const program = join(harness.home, "record-open.sh");
  writeFileSync(
    program,
    `#!/bin/sh\ncp "$1" "${opened}.part" && mv "${opened}.part" "${opened}"\n`,
  );
  chmodSync(program, 0o755);
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      {
        path: "INBOX",
        messages: [
          { eml: "remote-newsletter.eml" },
          { eml: "newsletter.eml" },
          { eml: "lunch.eml" },
        ],
      },
      { path: "Drafts", messages: [{ eml: "draft.eml", flags: ["Seen", "Draft"] }] },
      { path: "Outgoing", messages: [{ eml: "scheduled.eml", flags: ["Seen"] }] },
      "Sent Items",
      "Trash",
    ],
  });
  let origin: string;
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/viewer/"),
  ]));
  browser = await launchChromium();
  context = await browser.newContext({
    viewport: { width: 1100, height: 760 },
    locale: "en-US",
    timezoneId: "UTC",
  });
  await harness.installInto(context);
  // Every window of the page tells when it is asked to print.
  await context.addInitScript(() => {
    window.print = () => {
      (window as unknown as { printed: number }).printed =
        ((window as unknown as { printed?: number }).printed ?? 0) + 1;
    };
  });
  await context.addInitScript(
    (path) =>
      localStorage.setItem(
        "norva-desktop-settings",
        JSON.stringify({
          defaultFileHandler: "custom",
          customDefaultPath: path,
          fileTypeOverrides: [],
        }),
      ),
    program,
  );
  page = await context.newPage();
  page.setDefaultTimeout(180000);
  await page.goto(`${origin}/e2e/viewer/index.html`);
  await page.waitForFunction(() => window.viewerPage !== undefined);
  await page.evaluate((url) => window.viewerPage.signIn(url, "ann", "ann-pass"), zenro.url);
  page.setDefaultTimeout(30000);
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
  await harness?.stop();
}, 30000);

const shot = (name: string) => page.screenshot({ path: `${SHOTS}${name}.png` });
const uidOf = (subject: string) => page.evaluate((s) => window.viewerPage.uidOf(s), subject);
const entry = (uid: string) => page.evaluate((u) => window.viewerPage.entry(u), uid);
const marks = () => zenro.requests.filter((r) => r.body.includes("messageMark"));

async function openFolder(folder: string): Promise<void> {
  await page.evaluate((f) => window.viewerPage.openFolder(f), folder);
}

async function openMessage(subject: string): Promise<string> {
  const uid = (await uidOf(subject))!;
  await page.click(`li[data-uid="${uid}"]`);
  await page.waitForSelector(".viewer-subject");
  return uid;
}

describe("reading a newsletter as a new user", () => {
  it("blocks its remote image until asked, marks it read after the delay", async () => {
    await page.evaluate(() => window.viewerPage.pref("NorvaBlockRemoteImages", "YES"));
    await page.evaluate(() => window.viewerPage.markReadDelay(1000));
    await openFolder("INBOX");
    const uid = await openMessage(NEWSLETTER);
    await page.getByText("Remote images blocked for your privacy.").waitFor();
    const frame = page.frameLocator(".viewer-body iframe");
    await frame.getByText("Ferries run every hour from April.").waitFor();
    expect(await frame.locator("img[data-blocked-src]").count()).toBe(1);
    await page.waitForFunction((u) => window.viewerPage.entry(u)?.read === true, uid);
    expect(marks().length).toBe(1);
    await shot("1-newsletter-images-blocked");

    await page.click("button.show-images");
    await page.getByText("Remote images blocked for your privacy.").waitFor({ state: "detached" });
    await frame.locator('img[alt="Ferry"]:not([data-blocked-src])').waitFor();
    await shot("2-newsletter-images-shown");
  });

  it("opens its PDF attachment with the user's program", async () => {
    const tile = page.locator('.attachment-tile:has-text("timetable.pdf")');
    await tile.locator(".tile-view").click();
    await expect.poll(() => existsSync(opened), { timeout: 60000 }).toBe(true);
    expect(readFileSync(opened, "latin1").startsWith("%PDF")).toBe(true);
    await shot("3-newsletter-attachments");
  });

  it("prints it from a clean print page", async () => {
    const [printPage] = await Promise.all([context.waitForEvent("page"), page.click(".act-print")]);
    await printPage.waitForLoadState();
    await printPage.getByText("Ferries run every hour from April.").waitFor();
    expect(await printPage.title()).toBe(NEWSLETTER);
    expect(await printPage.locator(".attachments").innerText()).toContain("timetable.pdf");
    await printPage.screenshot({ path: `${SHOTS}4-print-page.png` });
    await printPage.click("button.print-button");
    expect(
      await printPage.evaluate(() => (window as unknown as { printed?: number }).printed),
    ).toBe(1);
    await printPage.close();
  });

  it("answers it", async () => {
    await page.click(".act-reply");
    const drafts = await page.evaluate(() => window.viewerPage.composers());
    expect(drafts.at(-1)).toMatchObject({ subject: `Re: ${NEWSLETTER}` });
    expect(drafts.at(-1)!.to.join()).toContain("weekly@harbour.example.test");
  });

  it("says so when the print window is blocked", async () => {
    const messages: string[] = [];
    page.once("dialog", (dialog) => {
      messages.push(dialog.message());
      void dialog.dismiss();
    });
    await page.evaluate(() => {
      window.open = () => null;
    });
    await page.click(".act-print");
    await expect
      .poll(() => messages)
      .toEqual(["Print window was blocked. Please allow popups for this site."]);
  });
});

describe("the label picker inside the reader", () => {
  it("adds a built-in label to the open message", async () => {
    const uid = await openMessage(NEWSLETTER);
    await page.click(".label-picker-button");
    await page.locator(".label-choice").first().waitFor();
    await shot("5-label-picker");
    await page.click('.label-choice[data-flag="$Label1"]');
    await page.waitForFunction((u) => window.viewerPage.entry(u)?.flags.includes("$Label1"), uid);
    await page.locator('.label-badge:has-text("Important")').waitFor();
  });
});

describe("drafts and scheduled mail", () => {
  it("edits a draft with its attachments by part id", async () => {
    await openFolder("Drafts");
    await openMessage("Trip notes");
    await page.frameLocator(".viewer-body iframe").getByText("Notes for the trip").waitFor();
    await page.click(".act-edit");
    const draft = (await page.evaluate(() => window.viewerPage.composers())).at(-1)!;
    expect(draft.subject).toBe("Trip notes");
    expect(draft.draftUID).toMatch(/^\d+$/);
    expect(draft.attachments).toEqual([{ name: "itinerary.pdf", partId: expect.any(String) }]);
    expect(draft.attachments[0].partId).not.toBe("");
    await shot("6-draft");
  });

  it("shows when a scheduled message goes out", async () => {
    await openFolder("Outgoing");
    await openMessage("Quarterly numbers");
    await page
      .locator(".banner-scheduled")
      .getByText(/^Scheduled to send /)
      .waitFor();
    await shot("7-scheduled");
  });
});

describe("the full-screen reader", () => {
  it("steps through the list with the arrow keys and closes with Escape", async () => {
    await openFolder("INBOX");
    await openMessage(NEWSLETTER);
    await page.evaluate(() => window.viewerPage.fullScreen(true));
    const layer = page.getByTestId("fullscreen-viewer");
    await layer.locator(".fs-subject", { hasText: NEWSLETTER }).waitFor();
    await layer
      .frameLocator("iframe")
      .locator('img[alt="Ferry"]:not([data-blocked-src])')
      .waitFor();
    await shot("8-full-screen");
    await page.keyboard.press("ArrowDown");
    await layer.locator(".fs-subject", { hasText: "January news" }).waitFor();
    await page.keyboard.press("ArrowUp");
    await layer.locator(".fs-subject", { hasText: NEWSLETTER }).waitFor();
    await page.keyboard.press("Escape");
    await layer.waitFor({ state: "detached" });
  });
});

describe("offline", () => {
  it("marks an opened message read through the outbox, and the server hears nothing", async () => {
    await page.evaluate(() => window.viewerPage.markReadDelay(-1));
    await openFolder("INBOX");
    // Read once online so that its body is kept on this computer.
    const uid = await openMessage("Lunch on Friday?");
    await page.waitForFunction((u) => window.viewerPage.entry(u)?.hasBody === true, uid);
    expect((await entry(uid))!.read).toBe(false);
    await page.evaluate(() => window.viewerPage.select(null));
    const before = zenro.requests.length;
    await page.evaluate(() => {
      window.viewerPage.goOffline(true);
      window.viewerPage.markReadDelay(0);
    });
    await page.click(`li[data-uid="${uid}"]`);
    await page.waitForFunction((u) => window.viewerPage.entry(u)?.read === true, uid);
    const rows = await page.evaluate(() =>
      window.viewerPage.native.invoke<Array<Record<string, unknown>>>("offline_outbox_all", {
        limit: 50,
      }),
    );
    const journal = rows.map((r) => [
      r.kind ?? r.Kind,
      JSON.parse(String(r.args_json ?? r.argsJson)) as unknown,
    ]);
    expect(journal).toEqual([["mark_read", { folder: "INBOX", uids: [uid], read: true }]]);
    await page
      .frameLocator(".viewer-body iframe")
      .getByText("Shall we try the new place?")
      .waitFor();
    expect(zenro.requests.slice(before)).toEqual([]);
    await shot("9-offline-read");
    await page.evaluate(() => window.viewerPage.goOffline(false));
  });
});
