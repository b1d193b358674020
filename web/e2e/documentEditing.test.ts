// @vitest-environment node
// Document editing in Chromium, in gateway mode and in bridge mode, against
// the test server, a stub editor on a loopback origin of its own and, in
// bridge mode, a stub WOPI bridge over https with a throw-away CA.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import { launchChromium, openTestPage, serverPathsPlugin, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { startWopiBridgeStub } from "../../testing/zenro-server/wopiBridgeStub.mjs";
import { startWopiEditorStub } from "../../testing/zenro-server/wopiEditorStub.mjs";

const SHOTS = new URL("../../build/reports/screenshots/documentEditing/", import.meta.url).pathname;
const PAGE = "/e2e/documentEditing/";
const TEMP = "/private/$CollaboraTemp/";

type Mode = "gateway" | "bridge";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let bridge: Awaited<ReturnType<typeof startWopiBridgeStub>>;
let editor: Awaited<ReturnType<typeof startWopiEditorStub>>;
let vite: ViteDevServer;
let browser: Browser;
const pages = {} as Record<Mode, Page>;
const consoleLines: string[] = [];

const attachmentMessage = [
  "From: Bob <bob@example.test>",
  "To: Ann <ann@example.test>",
  "Subject: Budget",
  "Date: Thu, 01 Jan 2026 09:00:00 +0000",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="xx"',
  "",
  "--xx",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "The budget.",
  "--xx",
  'Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; name="Budget.xlsx"',
  'Content-Disposition: attachment; filename="Budget.xlsx"',
  "Content-Transfer-Encoding: base64",
  "",
  Buffer.from("budget sheet bytes").toString("base64"),
  "--xx--",
  "",
].join("\r\n");

async function openPage(mode: Mode, origin: string): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 1000, height: 640 },
    locale: "en-US",
  });
  const page = await context.newPage();
  await openTestPage(
    page,
    `${origin}${PAGE}index.html`,
    "documentEditingPage",
    consoleLines,
    `${mode}: `,
  );
  page.setDefaultTimeout(30000);
  await page.evaluate(() => window.documentEditingPage.signIn("ann", "ann-pass"));
  const prefs: Record<string, string> =
    mode === "gateway"
      ? { CollaboraUrl: editor.url + "/", WopiGatewayEnabled: "yes" }
      : { CollaboraUrl: editor.url, WopiGatewayEnabled: "no", WopiBridgeUrl: bridge.url };
  const enabled = await page.evaluate(
    ([p, credentials]) => window.documentEditingPage.enable(p, credentials),
    [prefs, mode === "bridge" ? (["ann", "ann-pass"] as [string, string]) : undefined] as const,
  );
  expect(enabled, consoleLines.join("\n")).toBe(true);
  return page;
}

beforeAll(async () => {
  zenro = await startZenroServer();
  zenro.mail.load("ann", { folders: [{ path: "INBOX", messages: [{ raw: attachmentMessage }] }] });
  bridge = await startWopiBridgeStub({ zenroUrl: zenro.url });
  zenro.switches.retrieveCa = bridge.ca;
  editor = await startWopiEditorStub({ ca: bridge.ca });
  zenro.switches.wopiEditorOrigin = editor.url;
  let origin: string;
  ({ vite, origin } = await startPageServer([
    vue(),
    engineFilesPlugin(PAGE),
    serverPathsPlugin(zenro.url),
  ]));
  browser = await launchChromium();
  // The first page compiles the app in Vite; the second finds it ready.
  pages.gateway = await openPage("gateway", origin);
  pages.bridge = await openPage("bridge", origin);
  mkdirSync(SHOTS, { recursive: true });
}, 300000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await editor?.close();
  await bridge?.close();
  await zenro?.close();
}, 30000);

const node = (path: string) => zenro.files.node("ann", path);
const text = (path: string) => Buffer.from(node(path)?.bytes ?? []).toString();
const tempFiles = () => [...zenro.files.nodes("ann").keys()].filter((p) => p.startsWith(TEMP));
const overlay = (id: string) => `.collabora-overlay[data-session="${id}"]`;
const statusOf = (page: Page, id: string) => page.textContent(`${overlay(id)} .collabora-status`);
const buttons = async (page: Page, id: string) =>
  (await page.locator(`${overlay(id)} .collabora-buttons button`).allTextContents()).map((t) =>
    t.trim(),
  );
const shot = (page: Page, name: string) => page.screenshot({ path: `${SHOTS}${name}.png` });

async function until(check: () => boolean | Promise<boolean>, what: string, ms = 60000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** How many status texts the editor has shown so far. */
const mark = (page: Page, id: string) =>
  page.evaluate((s) => window.documentEditingPage.statuses(s).length, id);

/** Waits until the editor has shown `status` after its first `from` texts (a short "Saved!" too). */
const untilStatus = (page: Page, id: string, status: string, from = 0) =>
  page.waitForFunction(
    ([s, want, start]) => window.documentEditingPage.statuses(s).slice(start).includes(want),
    [id, status, from] as const,
  );

function resetFiles() {
  zenro.files.reset();
  zenro.files.put("ann", "/private", null);
  // The page remembers the folders it made, as it does across a session.
  zenro.files.put("ann", TEMP.slice(0, -1), null);
  zenro.files.put("ann", "/docs", null);
  zenro.files.put("ann", "/docs/Q1.xlsx", Buffer.from("Q1 sheet bytes"));
}

async function open(page: Page, path: string): Promise<string> {
  const { id, error } = await page.evaluate((p) => window.documentEditingPage.openFile(p), path);
  expect(error).toBe("");
  return id;
}

async function close(page: Page, id: string) {
  await page.click(`${overlay(id)} button[data-action="close"]`);
  await page.waitForSelector(overlay(id), { state: "detached" });
}

describe.each(["gateway", "bridge"] as const)("%s mode", { timeout: 180000 }, (mode) => {
  it("locks, edits a temporary copy, saves, saves as Q2 and closes", async () => {
    const page = pages[mode];
    resetFiles();
    const id = await open(page, "/docs/Q1.xlsx");
    expect(node("/docs/Q1.xlsx")!.lock?.user).toBe("ann");
    const [temp] = tempFiles();
    expect(temp).toMatch(/^\/private\/\$CollaboraTemp\/\d+_Q1\.xlsx$/);

    const url = await page.$eval(`${overlay(id)} iframe`, (f) => (f as HTMLIFrameElement).src);
    const params = new URL(url).searchParams;
    const wopiSrc = params.get("WOPISrc")!;
    const token = params.get("access_token")!;
    if (mode === "bridge") {
      expect(wopiSrc).toBe(`${bridge.url}/wopi/files/${encodeURIComponent(temp.slice(1))}`);
      expect([...bridge.tokens.keys()]).toEqual([token]);
    } else
      expect(wopiSrc).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/sys\/norvagw\.wovk\/wopi\/files\/\w+$/);
    expect(url).toBe(
      `${editor.url}/browser/dist/cool.html?WOPISrc=${encodeURIComponent(wopiSrc)}` +
        `&access_token=${encodeURIComponent(token)}&permission=edit&lang=en`,
    );

    await untilStatus(page, id, "Editing");
    expect(await page.evaluate((s) => window.documentEditingPage.statuses(s), id)).toEqual([
      "Loading...",
      "Ready",
      "Editing",
    ]);
    expect(editor.loads.at(-1)!.info.BaseFileName).toBe(temp.split("/").pop());
    expect(await buttons(page, id)).toEqual(["▼ Minimize", "Save", "Save As", "Close"]);
    const editorText = page.frameLocator(`${overlay(id)} iframe`).locator("#text");
    expect(await editorText.inputValue()).toBe("Q1 sheet bytes");
    await editorText.fill(`Q1 edited in ${mode} mode`);
    await shot(page, `${mode}-overlay`);
    expect(await page.evaluate(() => window.documentEditingPage.editorListeners())).toBe(2);

    const beforeSave = await mark(page, id);
    await page.click(`${overlay(id)} button[data-action="save"]`);
    await untilStatus(page, id, "Saved!", beforeSave);
    expect(text("/docs/Q1.xlsx")).toBe(`Q1 edited in ${mode} mode`);
    await shot(page, `${mode}-saved`);
    await untilStatus(page, id, "Editing", beforeSave);
    expect(await page.evaluate((s) => window.documentEditingPage.statuses(s), id)).toEqual([
      "Loading...",
      "Ready",
      "Editing",
      "Saving...",
      "Saved!",
      "Editing",
    ]);

    await editorText.fill(`Q2 from ${mode} mode`);
    await page.click(`${overlay(id)} button[data-action="saveAs"]`);
    await page.waitForSelector(".file-save__row[data-path='/docs']");
    expect(await page.inputValue(".file-save input")).toBe("Q1.xlsx");
    await page.click(".file-save__row[data-path='/docs'] .file-save__name");
    await page.fill(".file-save input", "Q2");
    await shot(page, `${mode}-save-as`);
    const beforeSaveAs = await mark(page, id);
    await page.click(".file-save__ok");
    await until(() => text("/docs/Q2.xlsx") === `Q2 from ${mode} mode`, "Q2.xlsx written");
    await until(() => !node("/docs/Q1.xlsx")!.lock, "Q1.xlsx released");
    expect(text("/docs/Q1.xlsx")).toBe(`Q1 edited in ${mode} mode`);
    await page.waitForFunction(
      (selector) => document.querySelector(selector)?.textContent === "Q2.xlsx",
      `${overlay(id)} .collabora-name`,
    );
    await until(() => editor.loads.at(-1)!.info.BaseFileName !== temp.split("/").pop(), "reload");
    const [fresh] = tempFiles();
    expect(fresh).toMatch(/^\/private\/\$CollaboraTemp\/\d+_Q2\.xlsx$/);
    expect(editor.loads.at(-1)!.info.BaseFileName).toBe(fresh.split("/").pop());
    expect(node("/docs/Q2.xlsx")!.lock).toBeNull();
    await untilStatus(page, id, "Saved!", beforeSaveAs);
    await untilStatus(page, id, "Editing", beforeSaveAs);
    expect(await editorText.inputValue()).toBe(`Q2 from ${mode} mode`);

    await close(page, id);
    await until(() => tempFiles().length === 0, "temporary copy removed");
    expect(await page.evaluate(() => window.documentEditingPage.editorListeners())).toBe(0);
  });

  it("asks before opening a file another user holds, and opens it read-only", async () => {
    const page = pages[mode];
    resetFiles();
    node("/docs/Q1.xlsx")!.lock = {
      user: "bob",
      owner: "bob@example.test",
      token: "opaquelocktoken:bob",
      timeTill: "20990101T000000",
    };
    const questions: string[] = [];
    const answer = (accept: boolean) =>
      page.once("dialog", (dialog) => {
        questions.push(dialog.message());
        void (accept ? dialog.accept() : dialog.dismiss());
      });
    answer(false);
    const declined = await page.evaluate(() =>
      window.documentEditingPage.openFile("/docs/Q1.xlsx"),
    );
    expect(declined.error).toBe("cancelled (file locked)");
    expect(tempFiles()).toEqual([]);

    answer(true);
    const id = await open(page, "/docs/Q1.xlsx");
    expect(questions).toEqual(
      Array(2).fill("Q1.xlsx is being edited by bob@example.test. Open read-only?"),
    );
    await untilStatus(page, id, "Editing");
    expect(await buttons(page, id)).toEqual(["▼ Minimize", "Save As", "Close"]);
    await shot(page, `${mode}-locked-read-only`);
    await close(page, id);
    expect(node("/docs/Q1.xlsx")!.lock?.user).toBe("bob");
  });
});

describe("gateway mode, more", { timeout: 180000 }, () => {
  it("opens a mail attachment read-only and proposes a storage name for it", async () => {
    const page = pages.gateway;
    resetFiles();
    const { id, error } = await page.evaluate(() =>
      window.documentEditingPage.openAttachment("INBOX", 1, "2", "Q3/Budget.xlsx"),
    );
    expect(error).toBe("");
    expect(tempFiles()).toEqual([
      expect.stringMatching(/^\/private\/\$CollaboraTemp\/\d+_Q3_Budget\.xlsx$/),
    ]);
    await untilStatus(page, id, "Editing");
    expect(await page.textContent(`${overlay(id)} .collabora-icon`)).toBe("📎");
    expect(await buttons(page, id)).toEqual(["▼ Minimize", "Save to Files...", "Close"]);
    const url = await page.$eval(`${overlay(id)} iframe`, (f) => (f as HTMLIFrameElement).src);
    expect(new URL(url).searchParams.get("permission")).toBe("readonly");
    const editorText = page.frameLocator(`${overlay(id)} iframe`).locator("#text");
    expect(await editorText.inputValue()).toBe("budget sheet bytes");
    await shot(page, "attachment");

    await page.click(`${overlay(id)} button[data-action="saveAs"]`);
    await page.waitForSelector(".file-save input");
    expect(await page.inputValue(".file-save input")).toBe("Q3_Budget.xlsx");
    const beforeSave = await mark(page, id);
    await page.click(".file-save__ok");
    await until(
      () => text("/Q3_Budget.xlsx") === "budget sheet bytes",
      "attachment saved to files",
    );
    await untilStatus(page, id, "Editing", beforeSave);
    expect(await buttons(page, id)).toEqual(["▼ Minimize", "Save", "Save As", "Close"]);
    await close(page, id);
    await until(() => tempFiles().length === 0, "temporary copy removed");
  });

  it("copies back when the editor never confirms the save", async () => {
    const page = pages.gateway;
    resetFiles();
    editor.switches.answerSave = false;
    try {
      const id = await open(page, "/docs/Q1.xlsx");
      await untilStatus(page, id, "Editing");
      const saves = editor.saves.length;
      const beforeSave = await mark(page, id);
      await page
        .frameLocator(`${overlay(id)} iframe`)
        .locator("#text")
        .fill("unconfirmed");
      await page.click(`${overlay(id)} button[data-action="save"]`);
      await until(() => editor.saves.length > saves, "the editor's PutFile");
      expect(await statusOf(page, id)).toBe("Saving...");
      await untilStatus(page, id, "Saved!", beforeSave);
      expect(text("/docs/Q1.xlsx")).toBe("unconfirmed");
      expect(consoleLines.some((l) => l.includes("Save: flush timeout, continuing anyway"))).toBe(
        true,
      );
      await close(page, id);
    } finally {
      editor.switches.answerSave = true;
    }
  });

  it("keeps minimised editors and a composer in the tabs bar", async () => {
    const page = pages.gateway;
    resetFiles();
    // A "/" cannot stand in a stored name: the marked-up name comes with an attachment.
    const { id: first } = await page.evaluate(() =>
      window.documentEditingPage.openAttachment("INBOX", 1, "2", "<b>x</b>.docx"),
    );
    const second = await open(page, "/docs/Q1.xlsx");
    // The later editor lies on top: it goes down first.
    for (const id of [second, first]) {
      await untilStatus(page, id, "Editing");
      await page.click(`${overlay(id)} button[data-action="minimize"]`);
    }
    await page.evaluate(() => window.documentEditingPage.minimizedComposer("Minutes"));
    const titles = () => page.locator(".collabora-tabs .collabora-tab-title").allTextContents();
    await until(async () => (await titles()).length === 3, "three tabs");
    expect(await titles()).toEqual(["Q1.xlsx", "<b>x</b>.docx", "New Message: Minutes"]);
    expect(await page.locator(".collabora-tabs b").count()).toBe(0);
    expect(await page.locator(".collabora-tab-icon").allTextContents()).toEqual(["XLSX", "DOCX"]);
    await page.locator(".collabora-tabs").screenshot({ path: `${SHOTS}tabs-bar.png` });
    await shot(page, "tabs-bar-page");

    await page.click(`.collabora-tab[data-id="${first}"] .collabora-tab-title`);
    expect(await page.isVisible(overlay(first))).toBe(true);
    expect(await titles()).toEqual(["Q1.xlsx", "New Message: Minutes"]);
    await close(page, first);
    await page.click(`.collabora-tab[data-id="${second}"] .collabora-tab-close`);
    await page.waitForSelector(overlay(second), { state: "detached" });
    await page.click('.collabora-tab[data-kind="composer"] .collabora-tab-close');
    await until(async () => (await titles()).length === 0, "empty bar");
    await until(() => tempFiles().length === 0 && !node("/docs/Q1.xlsx")!.lock, "all closed");
    expect(await page.evaluate(() => window.documentEditingPage.editorListeners())).toBe(0);
  });
});
