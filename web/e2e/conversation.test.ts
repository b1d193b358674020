// @vitest-environment node
// The conversation viewer and the attached-message viewer in Chromium over
// the mail store, signed in to the test server: which contents are read and
// from where, the ribbon's signals, card headers and bodies, the attached
// message's body, inline images, side panel and tile actions, the replies,
// Escape, and hostile markup kept inert. Screenshots of each state.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { PluginOption, ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/conversation/", import.meta.url).pathname;
const EDITOR = new URL("./conversation/documentEditing.ts", import.meta.url).pathname;

/** The page's document editor instead of the program's, so a test can switch it on. */
const editorPlugin: PluginOption = {
  name: "page-document-editor",
  enforce: "pre",
  resolveId: (source) => (/\/files\/documentEditing(\.ts)?$/.test(source) ? EDITOR : null),
};

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let session: string;

function message(n: number, from: string, day: number): { raw: string } {
  const subject = n === 1 ? "Budget review" : "Re: Budget review";
  return {
    raw: [
      `From: ${from}`,
      "To: Ann Example <ann@example.test>, Bob Second <bob@example.test>",
      `Subject: ${subject}`,
      `Message-ID: <budget-${n}@example.test>`,
      `Date: ${String(day).padStart(2, "0")} Jan 2026 10:0${n}:00 +0000`,
      "MIME-Version: 1.0",
      "Content-Type: text/html; charset=utf-8",
      "",
      `<p>Budget message <b>${n}</b></p>`,
      "",
    ].join("\n"),
  };
}

const ANN = "Ann Example <ann@example.test>";
const BOB = '"Second, Bob" <bob@example.test>';

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      {
        path: "INBOX",
        messages: [
          message(1, BOB, 5),
          message(3, BOB, 7),
          message(5, BOB, 9),
          { eml: "attached-photos.eml" },
          { eml: "forwarded.eml" },
        ],
      },
      { path: "Sent Items", messages: [message(2, ANN, 6), message(4, ANN, 8)] },
      { path: "Gesendete Objekte", messages: [message(6, ANN, 10)] },
      "Drafts",
    ],
  });
  ({ vite, origin } = await startPageServer([
    editorPlugin,
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/conversation/"),
  ]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 820, height: 900 },
    locale: "en-US",
    timezoneId: "UTC",
  });
  page = await context.newPage();
  // The first load compiles the viewers and their stores on Vite's server.
  page.setDefaultTimeout(180000);
  await page.goto(`${origin}/e2e/conversation/index.html`);
  await page.waitForFunction(() => window.conversationPage !== undefined);
  await page.evaluate((url) => window.conversationPage.signIn(url, "ann", "ann-pass"), zenro.url);
  session = zenro.sessions.keys().next().value as string;
  page.setDefaultTimeout(30000);
}, 240000);

let origin: string;

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

/** The folderRead requests sent since the last call, as "<folder handle>:<uid>". */
function reads(): string[] {
  const found = zenro
    .syncBodies()
    .flatMap((body) => [...body.matchAll(/<folderRead\b[^>]*>/g)].map((m) => m[0]))
    .map((tag) => `${/folder="([^"]*)"/.exec(tag)?.[1]}:${/UID="([^"]*)"/i.exec(tag)?.[1]}`);
  zenro.requests.length = 0;
  return found;
}

const cards = () => page.locator(".conversation-card");
const openKeys = () =>
  page.$$eval(".conversation-card[data-open=true]", (els) =>
    els.map((el) => el.getAttribute("data-key")),
  );
const shot = (name: string) => page.screenshot({ path: `${SHOTS}${name}.png` });

async function frameText(scope: string, index = 0): Promise<string> {
  const frame = page.locator(`${scope} iframe`).nth(index);
  await frame.waitFor();
  return (await frame.contentFrame().locator("body").innerText()).trim();
}

describe("conversation viewer", { timeout: 90000 }, () => {
  it("opens only the newest of five messages and reads only its content", async () => {
    reads();
    const thread = await page.evaluate(() =>
      window.conversationPage.threadOf(["INBOX", "Sent Items"]),
    );
    expect(thread.count).toBe(5);
    await expect
      .poll(() => page.evaluate(() => window.conversationPage.contentKeys()))
      .toEqual(["INBOX:3"]);
    expect(await openKeys()).toEqual(["INBOX:3"]);
    expect(await frameText(".conversation-card[data-open=true]")).toBe("Budget message 5");
    expect(reads()).toEqual(["INBOX-MM-1:3"]);
    expect(await page.locator("[data-testid=conversation-title]").innerText()).toBe(
      "Re: Budget review",
    );
    // Oldest first; the user's own messages, from "Sent Items", carry the border.
    expect(
      await cards().evaluateAll((els) => els.map((el) => el.getAttribute("data-key"))),
    ).toEqual(["INBOX:1", "Sent Items:1", "INBOX:2", "Sent Items:2", "INBOX:3"]);
    expect(
      await page.$$eval(".sent-card", (els) => els.map((el) => el.getAttribute("data-key"))),
    ).toEqual(["Sent Items:1", "Sent Items:2"]);
    expect(await page.$eval(".sent-card", (el) => getComputedStyle(el).borderLeftColor)).not.toBe(
      await page.$eval(".conversation-card", (el) => getComputedStyle(el).borderLeftColor),
    );
    await shot("thread-one-open");
  });

  it("opens a card once and loads it once; closing and reopening reads nothing more", async () => {
    const header = cards().nth(1).locator(".card-header");
    await header.click();
    expect(await frameText(".conversation-card[data-key='Sent Items:1']")).toBe("Budget message 2");
    await header.click();
    expect(await openKeys()).toEqual(["INBOX:3"]);
    await header.click();
    expect(await frameText(".conversation-card[data-key='Sent Items:1']")).toBe("Budget message 2");
    expect(reads()).toEqual(["Sent Items-MM-1:1"]);
  });

  it("expands all from each message's own folder and collapses all, from the ribbon", async () => {
    await page.evaluate(() => window.conversationPage.fire("mailConvoExpandAll"));
    await expect.poll(openKeys).toHaveLength(5);
    await expect
      .poll(() => page.evaluate(() => window.conversationPage.contentKeys()))
      .toEqual(["INBOX:1", "INBOX:2", "INBOX:3", "Sent Items:1", "Sent Items:2"]);
    await expect.poll(() => page.locator(".conversation-card iframe").count()).toBe(5);
    for (let i = 0; i < 5; i++)
      expect(await frameText(".conversation-card", i)).toBe(`Budget message ${i + 1}`);
    expect(reads().sort()).toEqual(["INBOX-MM-1:1", "INBOX-MM-1:2", "Sent Items-MM-1:2"]);
    await shot("thread-all-open");

    await page.evaluate(() => window.conversationPage.fire("mailConvoCollapseAll"));
    await expect.poll(openKeys).toEqual([]);
    expect(await page.locator(".conversation-card iframe").count()).toBe(0);

    // The viewer's own buttons do the same, without reading anything again.
    await page.getByRole("button", { name: "Expand all" }).click();
    await expect.poll(openKeys).toHaveLength(5);
    await page.getByRole("button", { name: "Collapse all" }).click();
    await expect.poll(openKeys).toEqual([]);
    expect(reads()).toEqual([]);
  });

  it("answers on a card for its message and in the footer for the newest", async () => {
    await cards().nth(1).locator(".card-header").click();
    await cards().nth(1).locator(".card-action[data-action=replyAll]").click();
    await page.locator(".conversation-footer [data-action=forward]").click();
    await page.locator(".conversation-footer [data-action=reply]").click();
    const composed = await page.evaluate(() => window.conversationPage.composed());
    expect(composed.map((c) => [c.action, c.message.folder, c.message.uid])).toEqual([
      ["replyAll", "Sent Items", "1"],
      ["forwardEmail", "INBOX", "3"],
      ["replyTo", "INBOX", "3"],
    ]);
    // The summary merged with its loaded content.
    expect(composed[0].message).toMatchObject({
      from: "Ann Example <ann@example.test>",
      subject: "Re: Budget review",
      htmlBody: "<p>Budget message <b>2</b></p>",
    });
    expect(composed[1].message.htmlBody).toBe("<p>Budget message <b>5</b></p>");
  });

  it("closes, and marks sent mail in a folder named in German", async () => {
    await page.locator("[data-testid=conversation-close]").click();
    expect(await page.evaluate(() => window.conversationPage.selectedThread())).toBeNull();
    expect(await page.locator("[data-testid=conversation-viewer]").count()).toBe(0);

    reads();
    await page.evaluate(() => window.conversationPage.threadOf(["INBOX", "Gesendete Objekte"]));
    await expect.poll(openKeys).toEqual(["Gesendete Objekte:1"]);
    expect(
      await page.$$eval(".sent-card", (els) => els.map((el) => el.getAttribute("data-key"))),
    ).toEqual(["Gesendete Objekte:1"]);
    expect(await cards().last().locator(".card-folder").innerText()).toBe("Gesendete Objekte");
    await expect.poll(() => page.locator(".conversation-card iframe").count()).toBe(1);
    expect(reads()).toEqual(["Gesendete Objekte-MM-1:1"]);
  });

  it("shows card headers: today's time, other days with the date, names bare or Unknown", async () => {
    const now = new Date();
    const daysAgo = (days: number, hour: number, minute: number) => {
      const date = new Date(now.getTime() - days * 86400000);
      date.setUTCHours(hour, minute, 0, 0);
      return date;
    };
    const rows = [
      { from: '"Lee, Pat" <pat@example.test>', date: daysAgo(4, 8, 5) },
      { from: "<nobody@example.test>", date: daysAgo(3, 17, 45) },
      { from: "", date: daysAgo(2, 9, 0) },
      { from: "Plain Name", date: now },
    ];
    await page.evaluate(
      (list) =>
        window.conversationPage.rows(
          list.map((row, i) => ({ ...row, uid: String(i + 1), folder: "Work/Reports" })),
        ),
      rows.map((row) => ({ ...row, date: row.date.toISOString() })),
    );
    const utc = { hour: "2-digit", minute: "2-digit", timeZone: "UTC" } as const;
    const other = (date: Date) =>
      date.toLocaleString("en-US", { month: "short", day: "numeric", ...utc });
    const headers = await cards().evaluateAll((els) =>
      els.map((el) =>
        ["card-sender", "card-date", "card-folder"].map((c) =>
          el.querySelector(`.${c}`)!.textContent.trim(),
        ),
      ),
    );
    expect(headers).toEqual([
      ["Lee, Pat", other(rows[0].date), "Reports"],
      ["Unknown", other(rows[1].date), "Reports"],
      ["Unknown", other(rows[2].date), "Reports"],
      ["Plain Name", now.toLocaleTimeString("en-US", utc), "Reports"],
    ]);
    expect(other(rows[0].date)).toMatch(/^[A-Z][a-z]{2} \d{1,2}, 08:05 AM$/);
    expect(await page.locator(".sent-card").count()).toBe(0);
  });

  it("falls back from the sanitised HTML to the text to no content", async () => {
    const contents = {
      "Work:1": { html: "<script>1</script>", text: "Only the text" },
      "Work:2": { html: "", text: "" },
      "Work:3": {
        html: '<p onclick="parent.document.title=1">Kept <img src="x" onerror="parent.document.title=2"></p><script>parent.document.title=3</script>',
        to: "x",
        headers: { To: "Cora <cora@example.test>", Cc: "lead@example.test" },
        attachments: [{ partId: "2", filename: "minutes.pdf", type: "application/pdf", size: 9 }],
      },
    };
    await page.evaluate(
      (loaded) =>
        window.conversationPage.rows(
          ["1", "2", "3"].map((uid, i) => ({
            uid,
            folder: "Work",
            from: "Bob <bob@example.test>",
            to: "summary@example.test",
            date: new Date(Date.now() - (3 - i) * 3600000).toISOString(),
          })),
          loaded,
        ),
      contents,
    );
    await page.evaluate(() => window.conversationPage.fire("mailConvoExpandAll"));
    expect(await frameText(".conversation-card[data-key='Work:1']")).toBe("Only the text");
    expect(
      await page.locator(".conversation-card[data-key='Work:2'] .card-empty").innerText(),
    ).toBe("No content available");
    expect(await frameText(".conversation-card[data-key='Work:3']")).toBe("Kept");
    const third = page.locator(".conversation-card[data-key='Work:3']");
    expect(await third.locator(".card-to").innerText()).toBe("Cora <cora@example.test>");
    expect(await third.locator(".card-cc").innerText()).toBe("lead@example.test");
    expect(await third.locator(".card-attachments").innerText()).toBe("minutes.pdf");
    expect(await page.locator(".conversation-card[data-key='Work:1'] .card-to").innerText()).toBe(
      "summary@example.test",
    );
    // Hostile markup stays inert: nothing reached the page.
    await third.locator("iframe").contentFrame().locator("p").click();
    expect(await page.title()).toBe("Conversation and attached-message viewers");
    expect(reads()).toEqual([]);
    await page.evaluate(() => window.conversationPage.clearThread());
  });
});

describe("attached-message viewer", { timeout: 90000 }, () => {
  it("shows the inner message with inline images from the outer message's parts", async () => {
    const before = await page.evaluate(() => window.conversationPage.keyListenerCount());
    const attachment = await page.evaluate(() =>
      window.conversationPage.openAttached("INBOX", "4", false),
    );
    expect(attachment.partId).toBe("02");
    const viewer = page.locator("[data-testid=eml-viewer]");
    expect(await viewer.locator(".eml-subject").innerText()).toBe("Site photos");
    const frame = viewer.locator("iframe").contentFrame();
    const base = `${zenro.url}/Session/${session}/MIME/INBOX-MM-1/4`;
    expect(
      await frame.locator("img").evaluateAll((imgs) => imgs.map((i) => i.getAttribute("src"))),
    ).toEqual([`${base}-02-02-B/front.png`, `${base}-02-03-B/back.png`]);
    // The images really load through those URLs.
    await expect
      .poll(() =>
        frame
          .locator("img")
          .evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).naturalWidth)),
      )
      .toEqual([160, 160]);
    expect(await viewer.locator(".eml-date").innerText()).toBe(
      "Friday, January 9, 2026 at 05:00 PM",
    );
    expect(await viewer.locator(".eml-size").innerText()).toBe("2.1 KB");
    expect(await viewer.locator(".eml-from .address-chip > .truncate").allInnerTexts()).toEqual([
      "Lee, Pat <pat@example.test>",
    ]);
    expect(await viewer.locator(".eml-to .address-chip").count()).toBe(2);
    expect(await viewer.locator(".eml-cc .address-chip > .truncate").allInnerTexts()).toEqual([
      "board@example.test",
    ]);
    expect(await viewer.locator(".eml-count").innerText()).toBe("4 attachments");
    expect(await page.evaluate(() => window.conversationPage.keyListenerCount())).toBe(before + 1);
    await shot("attached-message");

    // Without editing a document previews nothing and downloads; images preview.
    const tiles = viewer.locator(".eml-tile");
    for (let i = 0; i < 4; i++) await tiles.nth(i).locator(".min-w-0").click();
    expect(await viewer.locator(".tile-edit").count()).toBe(0);
    expect(await page.evaluate(() => window.conversationPage.events())).toEqual([
      ["view", "02-02"],
      ["view", "02-03"],
      ["download", "02-04"],
      ["download", "02-05"],
    ]);

    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => window.conversationPage.modalOpen())).toBe(false);
    expect(await page.evaluate(() => window.conversationPage.events())).toEqual([["close", ""]]);
    expect(await page.evaluate(() => window.conversationPage.keyListenerCount())).toBe(before);
  });

  it("routes tile clicks to the editor when editing is set up, and the buttons as labelled", async () => {
    await page.evaluate(() => window.conversationPage.openAttached("INBOX", "4", true));
    const viewer = page.locator("[data-testid=eml-viewer]");
    const docx = viewer.locator(".eml-tile[data-part='02-04']");
    await docx.locator(".min-w-0").click();
    await docx.getByRole("button", { name: "Edit" }).click();
    await docx.getByRole("button", { name: "Download" }).click();
    expect(await docx.getByRole("button", { name: "View" }).count()).toBe(0);
    expect(await docx.getByRole("button", { name: "Edit" }).getAttribute("title")).toBe(
      "Open in Collabora",
    );
    const png = viewer.locator(".eml-tile[data-part='02-02']");
    expect(await png.getByRole("button", { name: "View" }).getAttribute("title")).toBe(
      "View in browser",
    );
    await png.getByRole("button", { name: "View" }).click();
    expect(await page.evaluate(() => window.conversationPage.events())).toEqual([
      ["edit", "02-04"],
      ["edit", "02-04"],
      ["download", "02-04"],
      ["view", "02-02"],
    ]);
  });

  it("copies tiles to the attachment clipboard from their menu", async () => {
    const viewer = page.locator("[data-testid=eml-viewer]");
    await viewer.locator(".eml-tile[data-part='02-05']").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Copy as Attachment" }).click();
    await viewer.locator(".eml-tile[data-part='02-02']").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add to Clipboard" }).click();
    const entry = (filename: string, type: string, partId: string): unknown =>
      expect.objectContaining({ filename, type, partId, mailbox: "INBOX", uid: "4" });
    const copied = await page.evaluate(() => window.conversationPage.clipboard());
    expect(copied).toEqual([
      entry("data.zip", "application/zip", "02-05"),
      entry("front.png", "image/png", "02-02"),
    ]);
    expect(copied.every((item) => typeof (item as { size: unknown }).size === "number")).toBe(true);
    await viewer.locator(".eml-tile[data-part='02-02']").click({ button: "right" });
    await page.getByRole("menuitem", { name: /Copy All Attachments/ }).click();
    expect(
      (await page.evaluate(() => window.conversationPage.clipboard())).map(
        (item) => (item as { partId: string }).partId,
      ),
    ).toEqual(["02-02", "02-03", "02-04", "02-05"]);
    expect(await page.evaluate(() => window.conversationPage.events())).toEqual([]);
  });

  it("hands the inner message to the composer as a message of the outer one, and closes", async () => {
    for (const action of ["reply", "replyAll", "forward"]) {
      if (!(await page.evaluate(() => window.conversationPage.modalOpen())))
        await page.evaluate(() => window.conversationPage.openAttached("INBOX", "4", false));
      await page.locator(`[data-testid=eml-viewer] [data-action=${action}]`).click();
      await expect.poll(() => page.evaluate(() => window.conversationPage.modalOpen())).toBe(false);
    }
    const composed = await page.evaluate(() => window.conversationPage.composed());
    expect(composed.map((c) => c.action)).toEqual(["replyTo", "replyAll", "forwardEmail"]);
    const { message } = composed[0];
    expect(message).toMatchObject({
      uid: "4",
      folder: "INBOX",
      from: '"Lee, Pat" <pat@example.test>',
      cc: "board@example.test",
      subject: "Site photos",
      date: "2026-01-09T17:00:00.000Z",
      size: 2120,
      read: true,
      flagged: false,
      hasAttachment: true,
      flags: [],
      headers: {},
    });
    expect(message.to).toContain("cora@example.test");
    expect(message.htmlBody).toContain('src="cid:Front@example.test"');
    expect((message.attachments as unknown[]).length).toBe(4);
    expect(await page.evaluate(() => window.conversationPage.events())).toEqual([
      ["close", ""],
      ["close", ""],
      ["close", ""],
    ]);
  });

  it("counts one attachment in the singular and shows no content for an empty message", async () => {
    await page.evaluate(() => window.conversationPage.openAttached("INBOX", "5", false));
    const viewer = page.locator("[data-testid=eml-viewer]");
    expect(await viewer.locator(".eml-count").innerText()).toBe("1 attachment");
    await page.locator(".eml-close").click();

    await page.evaluate(() =>
      window.conversationPage.openAttachment(
        {
          partId: "03",
          filename: "empty.eml",
          type: "message/rfc822",
          size: 1024,
          innerEmail: {
            subject: "",
            from: "",
            to: "",
            date: "not a date",
            htmlBody: "",
            textBody: "",
            attachments: [],
          },
        },
        "INBOX",
        "9",
      ),
    );
    expect(await viewer.locator(".eml-empty").innerText()).toBe("No content available");
    expect(await viewer.locator("iframe").count()).toBe(0);
    expect(await viewer.locator(".eml-from").innerText()).toBe("From:\nUnknown");
    expect(await viewer.locator(".eml-date").innerText()).toBe("not a date");
    expect(await viewer.locator(".eml-size").innerText()).toBe("1.0 KB");
    expect(await viewer.locator(".eml-attachments").count()).toBe(0);
    await page.locator(".eml-close").click();
  });

  it("keeps a hostile inner message inert", async () => {
    await page.evaluate(() =>
      window.conversationPage.openAttachment(
        {
          partId: "02",
          filename: "evil.eml",
          type: "message/rfc822",
          size: 300,
          innerEmail: {
            subject: "Evil",
            from: "x@example.test",
            to: "ann@example.test",
            date: "",
            htmlBody:
              '<p onclick="parent.document.title=\'clicked\'">Hello <img src="x" onerror="parent.document.title=\'img\'"></p><script>parent.document.title="script"</script><a href="javascript:parent.document.title=\'link\'">link</a>',
            textBody: "",
            attachments: [],
          },
        },
        "INBOX",
        "9",
      ),
    );
    const frame = page.locator("[data-testid=eml-viewer] iframe").contentFrame();
    await frame.locator("p").first().click();
    await frame.getByText("link").click();
    const html = await frame.locator("body").innerHTML();
    // What is left of the message, before the frame's own link script.
    expect(html.split("<script>")).toHaveLength(2);
    expect(html.split("<script>")[0]).toBe(
      '<p>Hello <img src="x"></p><a target="_blank" rel="noopener noreferrer">link</a>',
    );
    expect(await page.title()).toBe("Conversation and attached-message viewers");
    await page.keyboard.press("Escape");
  });
});
