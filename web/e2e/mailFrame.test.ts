// @vitest-environment node
// The reader's isolated mail frame, address chips and attachment menu in
// Chromium, with a recording bridge in place of the native host.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, FrameLocator, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";

const reports = new URL("../../build/reports/screenshots/", import.meta.url).pathname;

interface Hooks {
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  frameMessages: unknown[];
  opened(): string[];
  menuEvents: string[];
  listeners(): { messageListeners: number; observersDisconnected: number };
  route(): string;
  reset(): Promise<void>;
  desktop(server?: string): void;
  image(url: string, base64?: string, delayMs?: number): void;
  show(content: string, signed?: boolean): void;
  dark(on: boolean): void;
  unmount(): void;
  chips(list: Array<Record<string, string>>, known: Record<string, unknown>): void;
  menu(state: Record<string, unknown>): void;
}
declare const reading: Hooks;

let vite: ViteDevServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  mkdirSync(reports, { recursive: true });
  let origin: string;
  ({ vite, origin } = await startPageServer([vue(), tailwindcss()]));
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 900, height: 640 } });
  await page.goto(`${origin}/e2e/mailFrame/index.html`);
  await page.waitForSelector("body[data-ready]");
}, 60000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

beforeEach(async () => {
  await page.evaluate(() => reading.reset());
});

const frame = (): FrameLocator => page.frameLocator("iframe.sandboxed-email");
const srcdoc = () => page.locator("iframe.sandboxed-email").getAttribute("srcdoc");
const calls = () =>
  page.evaluate(() => reading.calls.filter((c) => c.command !== "plugin:event|listen"));

async function show(content: string, signed = false): Promise<void> {
  await page.evaluate(([c, s]) => reading.show(c, s), [content, signed] as const);
  await page.waitForFunction(
    (c) => document.querySelector("iframe")?.getAttribute("srcdoc")?.includes(c) ?? false,
    content.slice(0, 12),
  );
}

describe("the mail frame", { timeout: 30000 }, () => {
  it("is sandboxed to scripts alone, and its scripts cannot reach the page", async () => {
    const element = page.locator("iframe.sandboxed-email");
    expect(await element.getAttribute("sandbox")).toBe("allow-scripts");
    expect(await element.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(await element.getAttribute("title")).toBe("Email content");
    await show(
      "<p>probe</p><script>var r;try{r={type:'reach',ok:!!parent.document.title}}catch(e){r={type:'reach',ok:false}}parent.postMessage(r,'*')</script>",
    );
    await page.waitForFunction(() => reading.frameMessages.length > 0);
    expect(await page.evaluate(() => reading.frameMessages)).toEqual([
      { type: "reach", ok: false },
    ]);
  });

  it("hands link clicks to the desktop browser and ignores what it must", async () => {
    await page.evaluate(() => reading.desktop());
    await show(
      '<a id="web" href="https://example.test/a?b=1">web</a> <a id="rel" href="docs/x">rel</a> ' +
        "<a id=\"js\" href=\"javascript:parent.postMessage({type:'norva-open-url',url:'https://evil.test'},'*')\">js</a> " +
        '<a id="hash" href="#">top</a>',
    );
    await frame().locator("#js").click();
    await frame().locator("#hash").click();
    expect(await page.frames()[1].evaluate(() => location.href)).toBe("about:srcdoc");
    await frame().locator("#web").click();
    await frame().locator("#rel").click();
    await page.waitForFunction(
      () => reading.calls.filter((c) => c.command === "open_url").length === 2,
    );
    // Messages from the page itself or another frame are not the mail frame's.
    await page.evaluate(() => {
      window.postMessage({ type: "norva-open-url", url: "https://evil.test/self" }, "*");
      const other = document.createElement("iframe");
      other.srcdoc =
        "<script>parent.postMessage({type:'norva-open-url',url:'https://evil.test/frame'},'*')</script>";
      document.body.append(other);
    });
    await page.waitForTimeout(300);
    expect(await calls()).toEqual([
      { command: "open_url", args: { url: "https://example.test/a?b=1" } },
      { command: "open_url", args: { url: "https://mail.example.test/docs/x" } },
    ]);
    expect(await page.evaluate(() => reading.opened())).toEqual([]);
  });

  it("opens a poll link of the gateway in the calendar, and other links in a new tab in the browser", async () => {
    await show(
      '<a id="poll" href="https://gw.example.test/sys/norvagw.wovk/poll/~ann%40example.test/p7/pwd/k3y?e=bob%40x.test">poll</a>' +
        ' <a id="web" href="https://example.test/">web</a>',
    );
    await frame().locator("#poll").click();
    await page.waitForFunction(() => reading.route().startsWith("/calendar"));
    expect(await page.evaluate(() => reading.route())).toBe(
      "/calendar?poll=p7&org=ann%40example.test&pwd=k3y&e=bob%40x.test",
    );
    await frame().locator("#web").click();
    await page.waitForFunction(() => reading.opened().length === 1);
    expect(await page.evaluate(() => reading.opened())).toEqual(["https://example.test/"]);
    expect(await calls()).toEqual([]);
  });

  it("fetches remote images once through the native proxy; failures keep their URL", async () => {
    await page.evaluate(() => {
      reading.desktop();
      reading.image("https://img.test/photo.JPG?w=2", "/9j/4AAQ");
      reading.image("https://img.test/logo.svg", "PHN2Zy8+");
    });
    await show(
      '<p>images</p><img id="a" src="https://img.test/photo.JPG?w=2"><img id="b" src="https://img.test/photo.JPG?w=2">' +
        '<img id="c" src="https://img.test/logo.svg"><img id="d" src="https://img.test/gone.png">' +
        '<img id="e" src="" data-blocked-src="https://img.test/blocked.png">',
    );
    const src = (id: string) => frame().locator(`#${id}`).getAttribute("src");
    expect([
      await src("a"),
      await src("b"),
      await src("c"),
      await src("d"),
      await src("e"),
    ]).toEqual([
      "data:image/jpeg;base64,/9j/4AAQ",
      "data:image/jpeg;base64,/9j/4AAQ",
      "data:image/svg+xml;base64,PHN2Zy8+",
      "https://img.test/gone.png",
      "",
    ]);
    expect((await calls()).map((c) => c.args)).toEqual([
      { url: "https://img.test/photo.JPG?w=2", cookie: null },
      { url: "https://img.test/logo.svg", cookie: null },
      { url: "https://img.test/gone.png", cookie: null },
    ]);
  });

  it("proxies nothing in the plain browser", async () => {
    await show('<p>plain</p><img id="a" src="https://img.test/a.png">');
    expect(await frame().locator("#a").getAttribute("src")).toBe("https://img.test/a.png");
    expect(await calls()).toEqual([]);
  });

  it("shows the newer document when an older one's images arrive late", async () => {
    await page.evaluate(() => {
      reading.desktop();
      reading.image("https://img.test/slow.png", "U0xPVw==", 400);
      reading.show('<p>older</p><img src="https://img.test/slow.png">');
      reading.show("<p>newer</p>");
    });
    await page.waitForTimeout(800);
    const doc = (await srcdoc()) ?? "";
    expect(doc).toContain("<p>newer</p>");
    expect(doc).not.toContain("older");
  });

  it("follows dark mode, frames signed mail and cleans up when it goes", async () => {
    await show(
      "<h2>Quarterly update</h2><p>Hello Ann,</p><p>the figures are in. See <a href='https://example.test/report'>the report</a>.</p>" +
        "<blockquote>Last quarter was quiet.</blockquote><pre>total: 42</pre>",
      true,
    );
    const border = await frame()
      .locator(".signed-part")
      .evaluate((e) => getComputedStyle(e).borderTop);
    expect(border).toBe("5px solid rgb(0, 119, 0)");
    await page.locator("#frame-box").screenshot({ path: `${reports}mail-frame-signed-light.png` });
    await page.evaluate(() => reading.dark(true));
    await page.waitForFunction(() =>
      document
        .querySelector("iframe")
        ?.getAttribute("srcdoc")
        ?.startsWith('<!DOCTYPE html><html class="dark">'),
    );
    const background = await frame()
      .locator("body")
      .evaluate((e) => getComputedStyle(e).backgroundColor);
    expect(background).toBe("rgb(31, 41, 55)");
    await page.locator("#frame-box").screenshot({ path: `${reports}mail-frame-signed-dark.png` });

    const before = await page.evaluate(() => reading.listeners());
    await page.evaluate(() => reading.unmount());
    await page.waitForFunction(() => !document.querySelector("iframe.sandboxed-email"));
    const after = await page.evaluate(() => reading.listeners());
    expect(after.messageListeners).toBe(before.messageListeners - 1);
    expect(after.observersDisconnected).toBe(before.observersDisconnected + 1);
  });
});

describe("address chips and the attachment menu", { timeout: 30000 }, () => {
  it("colours chips by where the address comes from", async () => {
    await page.evaluate(() =>
      reading.chips(
        [
          { email: "ann@example.test", name: "Ann Example" },
          { email: "team@example.test", name: "Team" },
          { email: "cleo@example.test" },
          { email: "dan@example.test", name: "Dan Directory" },
          { email: '"Bob B." <bob@elsewhere.test>' },
          {
            email: "a-very-long-address-that-will-not-fit@a-long-domain-name.example.test",
            size: "sm",
          },
        ],
        {
          "Ann Example <ann@example.test>": { source: "contact", name: "Ann Example", icon: "👤" },
          "Team <team@example.test>": { source: "group", name: "Team", icon: "👥" },
          "cleo@example.test": { source: "recent", name: "", icon: "🕐" },
          "Dan Directory <dan@example.test>": { source: "domain", name: "Dan", icon: "🏢" },
        },
      ),
    );
    const chips = page.locator(".address-chip");
    await expect.poll(() => chips.count()).toBe(6);
    expect(
      await chips.evaluateAll((list) => list.map((c) => (c as HTMLElement).dataset.source)),
    ).toEqual(["contact", "group", "recent", "domain", "manual", "manual"]);
    const widths = await chips.evaluateAll((list) =>
      list.map((c) => c.getBoundingClientRect().width),
    );
    expect(Math.max(...widths)).toBeLessThanOrEqual(200);
    expect(await chips.nth(4).textContent()).toContain("Bob B. <bob@elsewhere.test>");
    await page.locator("#chips").screenshot({ path: `${reports}mail-frame-address-chips.png` });
  });

  it("keeps the menu inside the window and offers what applies", async () => {
    await page.evaluate(() =>
      reading.menu({ show: true, x: 880, y: 630, totalAttachments: 3, hasClipboardData: true }),
    );
    const menu = page.locator(".attachment-menu");
    await menu.waitFor();
    const box = (await menu.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(900 - 4 + 0.5);
    expect(box.y + box.height).toBeLessThanOrEqual(640 - 4 + 0.5);
    expect(await menu.locator("button").allInnerTexts()).toEqual([
      "Copy as Attachment",
      "Add to Clipboard",
      "Copy All Attachments (3)",
    ]);
    await page.screenshot({ path: `${reports}mail-frame-attachment-menu.png` });
    await menu.locator("button").nth(2).click();
    expect(await page.evaluate(() => reading.menuEvents)).toEqual(["copyAll", "close"]);

    await page.evaluate(() =>
      reading.menu({ show: true, x: 10, y: 10, totalAttachments: 1, hasClipboardData: false }),
    );
    expect(await menu.locator("button").allInnerTexts()).toEqual(["Copy as Attachment"]);
    await page.mouse.click(600, 500);
    await expect
      .poll(() => page.evaluate(() => reading.menuEvents))
      .toEqual(["copyAll", "close", "close"]);
  });
});
