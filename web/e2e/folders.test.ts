// @vitest-environment node
// The folder trees in Chromium against the test server: a message row dragged
// onto a folder, the folder menu, the create and subscription dialogs, and
// the IMAP tree over a Dovecot account's own listing, with a screenshot of each state under build/reports/.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/folders/", import.meta.url).pathname;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;

const note = (subject: string, id: string) =>
  [
    `From: Bob <bob@example.test>`,
    `Subject: ${subject}`,
    `Message-ID: <${id}@x>`,
    "",
    "Hi",
    "",
  ].join("\r\n");
const folder = (path: string) => zenro.mail.account("ann").folders.get(path);
const badge = (path: string) =>
  page.locator(`[data-path="${path}"] .folder-row__badge`).textContent({ timeout: 20000 });
const shot = (name: string) => page.screenshot({ path: `${SHOTS}${name}.png` });

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      {
        path: "INBOX",
        messages: [
          { raw: note("Quarter plan", "q1") },
          { raw: note("Lunch on Friday", "l1"), flags: ["Seen"] },
        ],
      },
      "Drafts",
      "Sent Items",
      { path: "Trash", messages: [{ raw: note("Old news", "o1"), flags: ["Seen"] }] },
      "Work",
      "Work/Reports",
      "Archive",
    ],
    subscriptions: ["~bob/Projects"],
  });
  const ann = zenro.users.get("ann") as unknown as { prefs?: Record<string, string> };
  ann.prefs = {
    ShowNumberOfMessagesMailbox: "<ShowNumberOfMessagesMailbox>YES</ShowNumberOfMessagesMailbox>",
  };
  let origin: string;
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/folders/"),
  ]));
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 900, height: 560 } });
  // The first load compiles the page's modules, slow on a busy machine.
  await page.goto(`${origin}/e2e/folders/index.html?server=${encodeURIComponent(zenro.url)}`, {
    timeout: 180000,
  });
  await page.waitForSelector("body[data-ready]", { state: "attached", timeout: 180000 });
  await page.evaluate(() => window.folders.signIn("ann", "ann-pass"));
  await page.waitForSelector('.mail-row[data-uid="1"]', { timeout: 60000 });
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

describe("the server folder tree in Chromium", { timeout: 60000 }, () => {
  it("shows the folders with their counts", async () => {
    expect(await badge("INBOX")).toBe("1 / 2");
    expect(await badge("Trash")).toBe("0 / 1");
    await page.click('[data-path="Work"] .folder-row__expander');
    await page.waitForSelector('[data-path="Work/Reports"]');
    await shot("server-tree");
  });

  it("moves a message row dragged onto a folder, and the counts follow", async () => {
    zenro.requests.length = 0;
    await page.dragAndDrop('.mail-row[data-uid="1"]', '[data-path="Archive"]');
    await expect.poll(() => folder("Archive")!.messages.length, { timeout: 20000 }).toBe(1);
    expect(folder("Archive")!.messages[0].headers.subject).toBe("Quarter plan");
    expect(folder("INBOX")!.messages.map((m) => m.headers.subject)).toEqual(["Lunch on Friday"]);
    expect(
      zenro.syncBodies().some((b) => /<messageMove [^>]*targetMailbox="Archive"/.test(b)),
    ).toBe(true);
    await expect.poll(() => badge("Archive"), { timeout: 20000 }).toMatch(/ \/ 1$/);
    await expect.poll(() => badge("INBOX"), { timeout: 20000 }).toMatch(/ \/ 1$/);
    await page.waitForSelector('.mail-row[data-uid="1"]', { state: "detached", timeout: 20000 });
    expect(await page.locator(".drag-over, .dragging").count()).toBe(0);
    await shot("after-drop");
  });

  it("creates an encrypted subfolder from the folder menu", async () => {
    await page.click('[data-path="Work"]', { button: "right" });
    await page.waitForSelector(".folder-menu");
    expect(await page.locator("[data-menu]").allTextContents()).toEqual([
      "Add to favorites",
      "New subfolder",
      "Rename",
      "Share",
      "Delete Folder",
    ]);
    await shot("context-menu");
    await page.click('[data-menu="subfolder"]');
    await page.waitForSelector('[data-field="encrypted"]');
    await page.fill('[data-field="name"]', "Projects");
    await page.check('[data-field="encrypted"]');
    await shot("create-dialog");
    await page.click(".folder-dialog__submit");
    await page.waitForSelector('[data-path="Work/Projects.embox"]', { timeout: 20000 });
    expect(folder("Work/Projects.embox")!.encrypted).toBe(true);
  });

  it("subscribes to another user's shared folder", async () => {
    await page.click('[data-action="subscribe"]');
    await page.waitForSelector('[data-section="current"] li');
    await page.fill("#subscribe-user", "bob");
    await page.press("#subscribe-user", "Enter");
    await page.waitForSelector('[data-section="results"] li');
    await shot("subscribe-dialog");
    expect(await page.textContent('[data-section="results"] li')).toContain("Subscribed");
    await page.click('[data-section="current"] button');
    await page.waitForSelector('[data-section="results"] li button');
    expect(zenro.mail.account("ann").subscriptions).toEqual([]);
    await page.click('[data-section="results"] li button');
    await page.waitForSelector('[data-section="results"] .subscribe__done');
    expect(zenro.mail.account("ann").subscriptions).toEqual(["~bob/Projects"]);
    expect(await page.evaluate(() => window.folders.events)).toEqual([
      "unsubscribed ~bob/Projects",
      "subscribed ~bob/Projects",
    ]);
    await page.click(".subscribe__foot button");
  });
});

describe("the IMAP tree in Chromium", { timeout: 60000 }, () => {
  let dovecot: Awaited<ReturnType<typeof startDovecot>>;
  const TYPES: Record<string, string> = {
    INBOX: "inbox",
    Sent: "sent",
    Drafts: "drafts",
    Trash: "trash",
    Junk: "junk",
    Archive: "archive",
  };

  beforeAll(async () => {
    dovecot = await startDovecot();
    dovecot.addUser("dot", "dot-pass", { delimiter: "." });
    dovecot.addUser("slash", "slash-pass");
  }, 60000);
  afterAll(() => dovecot?.stop());

  it("hangs a Dovecot account's mailboxes by its delimiter '.', with the protected system folders", async () => {
    expect(await dovecot.delimiter("slash", "slash-pass")).toBe("/");
    const delimiter = await dovecot.delimiter("dot", "dot-pass");
    expect(delimiter).toBe(".");
    for (const mailbox of ["Projects", "Projects.2026", "Projects.2026.Spring"])
      await dovecot.createMailbox("dot", "dot-pass", mailbox);
    const boxes = (await dovecot.folders("dot", "dot-pass")).map((path) => ({
      path,
      name: path.split(delimiter).pop()!,
      mailbox_type: TYPES[path] ?? "folder",
      total: 0,
      unseen: path === "INBOX" ? 4 : 0,
      children: [],
      attributes: [],
    }));
    await page.evaluate(
      (args) =>
        window.folders.imapMode(
          { id: "acc", name: "Dot at Dovecot", email: "dot@example.test" },
          args.boxes,
          "Projects.2026.Spring",
          args.delimiter,
        ),
      { boxes, delimiter },
    );
    await page.waitForSelector('.imap-tree [data-path="Projects.2026.Spring"]');
    expect(
      await page
        .locator(".imap-tree .folder-row")
        .evaluateAll((rows) =>
          rows.map(
            (r) => `${(r as HTMLElement).style.paddingLeft}:${(r as HTMLElement).dataset.path}`,
          ),
        ),
    ).toEqual([
      "8px:Archive",
      "8px:Drafts",
      "8px:INBOX",
      "8px:Junk",
      "8px:Projects",
      "22px:Projects.2026",
      "36px:Projects.2026.Spring",
      "8px:Sent",
      "8px:Trash",
    ]);
    await shot("imap-tree");
    await page.click('.imap-tree [data-path="Sent"]', { button: "right" });
    await page.waitForSelector(".folder-menu__note");
    expect(await page.textContent(".folder-menu__note")).toBe("System folder — protected");
    await shot("imap-context-menu");
    await page.mouse.click(600, 400);
    await page.waitForSelector(".folder-menu", { state: "detached" });
  });
});
