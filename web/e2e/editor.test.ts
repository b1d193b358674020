// @vitest-environment node
// The composer's rich-text editor in Chromium: the HTML it writes, every
// toolbar control, the pickers, tables, resizing and cropping images, and
// outside HTML that must stay inert. Screenshots of each view state.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";

const SHOTS = new URL("../../build/reports/screenshots/editor/", import.meta.url).pathname;

let vite: ViteDevServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  let origin: string;
  ({ vite, origin } = await startPageServer([vue(), tailwindcss()]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 960, height: 720 },
    locale: "en-US",
  });
  page = await context.newPage();
  // The first load compiles the page in Vite: slow on a busy machine.
  page.setDefaultTimeout(180000);
  await page.goto(`${origin}/e2e/editor/index.html`);
  await page.waitForSelector("body[data-ready] .ProseMirror");
  page.setDefaultTimeout(15000);
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
});

const shot = (name: string) => page.screenshot({ path: SHOTS + name + ".png" });
const html = () => page.evaluate(() => window.editorPage.html());
const control = (id: string) => page.locator(`.editor-toolbar [data-control="${id}"]`);
const tableControl = (id: string) => page.locator(`.table-toolbar [data-control="${id}"]`);

/** A fresh editor over the HTML with all of it selected (or the cursor at the end). */
async function start(content: string, select: "all" | "end" = "all"): Promise<void> {
  await page.evaluate(
    ([content, select]) => {
      window.editorPage.open(content);
      const editor = window.editorPage.editor();
      if (select === "all") editor.commands.selectAll();
      else editor.commands.focus("end");
    },
    [content, select] as const,
  );
  await page.waitForFunction(() => window.editorPage.editor().view.dom.isConnected);
}

/** Puts the cursor inside the first text that contains the words. */
async function cursorIn(words: string): Promise<void> {
  await page.evaluate((words) => {
    const editor = window.editorPage.editor();
    let at = -1;
    editor.state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(words)) {
        at = pos + node.text!.indexOf(words) + 1;
      }
    });
    editor.commands.focus(at);
  }, words);
}

beforeEach(async () => {
  await page.evaluate(() => {
    window.editorPage.fired.length = 0;
    window.editorPage.imageResults.length = 0;
  });
});

describe("HTML written back", () => {
  // What goes in, and what the editor writes out again. The editor hands the
  // style text to the element whole; Chromium writes it back in its own
  // spelling (a closing ";", rgb() colours).
  const ROUND_TRIPS: Array<[string, string, string]> = [
    [
      "paragraph style kept",
      '<p style="margin-left: 40px; line-height: 1.2">Indented</p>',
      '<p style="margin-left: 40px; line-height: 1.2;">Indented</p>',
    ],
    [
      "alignment and paragraph style, text-align written once",
      '<p style="text-align: center; margin-bottom: 1em">Centred</p>',
      '<p style="text-align: center; margin-bottom: 1em;">Centred</p>',
    ],
    [
      "font size as a font-size declaration of the text style",
      '<p><span style="font-size: 18pt">Big</span> small</p>',
      '<p><span style="font-size: 18pt;">Big</span> small</p>',
    ],
    [
      "an inline image with its size and a data URL",
      '<p>See <img src="data:image/png;base64,iVBORw0KGgo=" alt="dot" width="40" height="20"> here</p>',
      '<p>See <img src="data:image/png;base64,iVBORw0KGgo=" alt="dot" width="40" height="20"> here</p>',
    ],
    [
      "cell colours from style or data attribute, border shorthand as 1px solid",
      '<table class="email-table borderless"><tbody><tr>' +
        '<td style="background-color: rgb(255, 204, 0); border: 2px dashed #123"><p>A</p></td>' +
        '<td data-background-color="rgb(1, 2, 3)" style="border-color: red"><p>B</p></td>' +
        "</tr></tbody></table><p>end</p>",
      '<table class="email-table borderless" style="min-width: 50px;"><colgroup><col style="min-width: 25px;"><col style="min-width: 25px;"></colgroup><tbody><tr>' +
        '<td data-background-color="rgb(255, 204, 0)" style="background-color: rgb(255, 204, 0); border: 1px solid rgb(17, 34, 51);"><p>A</p></td>' +
        '<td data-background-color="rgb(1, 2, 3)" style="background-color: rgb(1, 2, 3); border: 1px solid red;"><p>B</p></td>' +
        "</tr></tbody></table><p>end</p>",
    ],
  ];
  it.each(ROUND_TRIPS)("%s", async (_name, input, output) => {
    await start(input);
    expect(await html()).toBe(output);
    // Read again, it stays the same.
    await start(output);
    expect(await html()).toBe(output);
  });

  it("shows the placeholder in an empty editor", async () => {
    await start("");
    expect(
      await page.locator(".ProseMirror p").first().getAttribute("data-placeholder"),
    ).toBe("Write your message...");
  });
});

describe("toolbar", () => {
  // Each control: the text it starts on (all selected), what the HTML holds
  // after a click, and whether the control then shows as active with the
  // cursor in the text (null: it has no active state).
  const BUTTONS: Array<[string, string, string, boolean | null]> = [
    ["bold", "<p>hello</p>", "<p><strong>hello</strong></p>", true],
    ["italic", "<p>hello</p>", "<p><em>hello</em></p>", true],
    ["underline", "<p>hello</p>", "<p><u>hello</u></p>", true],
    ["strike", "<p>hello</p>", "<p><s>hello</s></p>", true],
    ["subscript", "<p>hello</p>", "<p><sub>hello</sub></p>", true],
    ["superscript", "<p>hello</p>", "<p><sup>hello</sup></p>", true],
    ["code", "<p>hello</p>", "<p><code>hello</code></p>", true],
    ["align-left", '<p style="text-align: right">hello</p>', '<p style="text-align: left;">hello</p>', true],
    ["align-center", "<p>hello</p>", '<p style="text-align: center;">hello</p>', true],
    ["align-right", "<p>hello</p>", '<p style="text-align: right;">hello</p>', true],
    ["align-justify", "<p>hello</p>", '<p style="text-align: justify;">hello</p>', true],
    ["bullet-list", "<p>hello</p>", "<ul><li><p>hello</p></li></ul>", true],
    ["ordered-list", "<p>hello</p>", "<ol><li><p>hello</p></li></ol>", true],
    [
      "task-list",
      "<p>hello</p>",
      '<ul data-type="taskList"><li data-checked="false" data-type="taskItem">',
      true,
    ],
    ["indent", "<p>hello</p>", '<p style="margin-left: 40px;">hello</p>', null],
    ["outdent", '<p style="margin-left: 40px">hello</p>', "<p>hello</p>", null],
    ["blockquote", "<p>hello</p>", "<blockquote><p>hello</p></blockquote>", true],
    ["code-block", "<p>hello</p>", "<pre><code>hello</code></pre>", true],
    ["horizontal-rule", "<p>hello</p>", "<hr>", null],
    ["clear-formatting", "<h2><strong>hello</strong></h2>", "<p>hello</p>", null],
  ];
  it.each(BUTTONS)("%s", async (id, content, written, active) => {
    await start(content);
    await control(id).click();
    expect(await html()).toContain(written);
    await cursorIn("ell");
    await expect
      .poll(() => control(id).getAttribute("aria-pressed"))
      .toBe(active === null ? null : String(active));
  });

  const SELECTS: Array<[string, string, string, string]> = [
    ["font-family", "<p>hello</p>", "Georgia, serif", '<span style="font-family: Georgia, serif;">'],
    ["font-size", "<p>hello</p>", "14pt", '<span style="font-size: 14pt;">'],
    ["font-size", '<p><span style="font-size: 14pt; color: red">hello</span></p>', "", '<span style="color: red;">hello'],
    ["block", "<p>hello</p>", "h3", "<h3>hello</h3>"],
    ["block", "<h2>hello</h2>", "p", "<p>hello</p>"],
    ["line-spacing", "<p>hello</p>", "medium", '<p style="line-height: 1.5; margin-bottom: 1em;">'],
  ];
  it.each(SELECTS)("%s %j", async (id, content, value, written) => {
    await start(content);
    await control(id).selectOption(value);
    expect(await html()).toContain(written);
    await cursorIn("ell");
    await expect.poll(() => control(id).inputValue()).toBe(value || (id === "block" ? "p" : ""));
  });

  it("lists the fonts, sizes and spacings", async () => {
    await start("<p>x</p>");
    const options = (id: string) => control(id).locator("option").allTextContents();
    expect((await options("font-family")).map((o) => o.trim())).toEqual([
      "Default",
      "Arial",
      "Times New Roman",
      "Courier New",
      "Georgia",
      "Verdana",
      "Tahoma",
      "Trebuchet MS",
      "Comic Sans MS",
      "Impact",
    ]);
    expect(await options("font-size")).toEqual(
      ["-", 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72].map(String),
    );
    expect((await options("line-spacing")).map((o) => o.trim())).toEqual([
      "Tight",
      "No paragraph spacing",
      "Small paragraph spacing",
      "Medium paragraph spacing",
      "Large paragraph spacing",
    ]);
    await cursorIn("x");
    await page.evaluate(() =>
      window.editorPage.open('<p style="line-height: 1.2">tight</p><p style="margin-bottom: 1.5em">large</p>'),
    );
    await cursorIn("tight");
    await expect.poll(() => control("line-spacing").inputValue()).toBe("tight");
    await cursorIn("large");
    await expect.poll(() => control("line-spacing").inputValue()).toBe("large");
  });

  it("offers 80 text colours and 18 highlights, and removes a highlight", async () => {
    await start("<p>hello</p>");
    await page.locator('.color-picker[data-type="text"] > button').click();
    const swatches = page.locator(".color-picker__panel .color-picker__swatch");
    expect(await swatches.count()).toBe(80);
    expect(await page.locator(".color-picker__panel .color-picker__row").count()).toBe(8);
    expect(await swatches.first().getAttribute("data-colour")).toBe("#000000");
    expect(await swatches.nth(9).getAttribute("data-colour")).toBe("#ffffff");
    await shot("text-colours");
    await page.locator('.color-picker__panel [data-colour="#ff0000"]').click();
    expect(await html()).toContain('<span style="color: rgb(255, 0, 0);">hello</span>');

    await page.locator('.color-picker[data-type="highlight"] > button').click();
    expect(await swatches.count()).toBe(18);
    expect(await swatches.evaluateAll((els) => els.slice(0, 6).map((e) => e.dataset.colour))).toEqual(
      ["#ffff00", "#00ff00", "#00ffff", "#ff00ff", "#0000ff", "#ff0000"],
    );
    expect(await page.locator(".color-picker__none").textContent()).toContain("No highlight");
    await page.locator('.color-picker__panel [data-colour="#00ffff"]').click();
    expect(await html()).toContain('<mark data-color="#00ffff"');
    await page.locator('.color-picker[data-type="highlight"] > button').click();
    await page.locator(".color-picker__none").click();
    expect(await html()).not.toContain("<mark");
  });

  it("inserts a table of the chosen size with a header row", async () => {
    await start("<p>x</p>", "end");
    await page.locator('[title="Insert table"]').click();
    await page.locator('[data-cell="3x4"]').hover();
    expect((await page.locator(".table-picker__size").textContent())?.trim()).toBe("3 × 4");
    expect(await page.locator(".table-picker__cell--on").count()).toBe(12);
    expect(await page.locator(".table-picker__cell").count()).toBe(36);
    await shot("table-picker");
    await page.locator('[data-cell="3x4"]').click();
    const shape = await page.evaluate(() => {
      const table = window.editorPage.editor().view.dom.querySelector("table")!;
      return Array.from(table.rows).map((r) => Array.from(r.cells).map((c) => c.tagName));
    });
    expect(shape).toEqual([
      ["TH", "TH", "TH", "TH"],
      ["TD", "TD", "TD", "TD"],
      ["TD", "TD", "TD", "TD"],
    ]);
  });

  it("asks for the link's address; an empty answer removes the link", async () => {
    await start("<p>hello</p>");
    const answers = ["https://example.test/a", ""];
    const asked: string[] = [];
    const onDialog = (dialog: import("playwright-core").Dialog) => {
      asked.push(dialog.message());
      void dialog.accept(answers.shift());
    };
    page.on("dialog", onDialog);
    try {
      await control("link").click();
      await expect.poll(html).toContain('<a target="_blank" rel="noopener noreferrer nofollow" href="https://example.test/a">hello</a>');
      expect(await control("link").getAttribute("class")).toContain("editor-tool--active");
      await control("link").click();
      await expect.poll(html).toBe("<p>hello</p>");
      expect(asked).toEqual(["Enter the URL:", "Enter the URL:"]);
    } finally {
      page.off("dialog", onDialog);
    }
  });

  it("inserts emoji as text from seven tabs", async () => {
    await start("<p>hi</p>", "end");
    await control("emoji").click();
    expect((await page.locator(".emoji-picker__tabs button").allTextContents()).map((s) => s.trim())).toEqual(
      ["Smileys", "Gestures", "Hearts", "Objects", "Symbols", "Nature", "Food"],
    );
    await page.locator(".emoji-picker__tabs button", { hasText: "Food" }).click();
    await shot("emoji-picker");
    await page.locator(".emoji-picker__emoji", { hasText: "🍕" }).click();
    expect(await html()).toBe("<p>hi🍕</p>");
    expect(await page.locator(".emoji-picker").count()).toBe(0);
  });

  it("counts words and characters", async () => {
    await start("<p>Two words</p><p>and three more</p>");
    expect((await control("counts").textContent())?.replace(/\s+/g, " ").trim()).toBe(
      "5 words · 23 chars",
    );
  });

  it("disables undo and redo when there is nothing to undo or redo", async () => {
    await start("<p>x</p>", "end");
    expect(await control("undo").isDisabled()).toBe(true);
    expect(await control("redo").isDisabled()).toBe(true);
    await page.keyboard.type("yz");
    await expect.poll(() => control("undo").isDisabled()).toBe(false);
    await control("undo").click();
    expect(await html()).toBe("<p>x</p>");
    expect(await control("undo").isDisabled()).toBe(true);
    expect(await control("redo").isDisabled()).toBe(false);
    await control("redo").click();
    expect(await html()).toBe("<p>xyz</p>");
    expect(await control("redo").isDisabled()).toBe(true);
  });

  it("edits the HTML source and applies it", async () => {
    await start("<p><strong>old</strong></p>");
    await control("html-source").click();
    const source = page.locator(".editor-source__text");
    expect(await source.inputValue()).toBe("<p><strong>old</strong></p>");
    await source.fill("<h2>new</h2><p>body</p>");
    await shot("html-source");
    await page.locator('[data-control="apply-source"]').click();
    expect(await html()).toBe("<h2>new</h2><p>body</p>");
    expect(await source.count()).toBe(0);
  });

  it("dims and disables everything but the switch in plain-text mode", async () => {
    await start("<p><strong>bold</strong></p>");
    expect(await control("plain-text").getAttribute("title")).toBe(
      "HTML mode — click to compose plain text (formatting disabled)",
    );
    expect(await control("bold").getAttribute("aria-pressed")).toBe("true");
    await shot("toolbar");
    const before = await page.evaluate(() => window.editorPage.toggles());
    await control("plain-text").click();
    expect(await page.evaluate(() => window.editorPage.toggles())).toBe(before + 1);
    expect(await control("plain-text").getAttribute("title")).toBe(
      "Plain-text mode — click to compose in HTML (formatting enabled)",
    );
    const rest = page.locator(".editor-toolbar__rest");
    expect(await rest.evaluate((el) => getComputedStyle(el).opacity)).toBe("0.4");
    expect(await rest.evaluate((el) => getComputedStyle(el).pointerEvents)).toBe("none");
    const states = await rest
      .locator("button, select")
      .evaluateAll((els) =>
        els.map((e) => [(e as HTMLButtonElement).disabled, e.getAttribute("aria-pressed")]),
      );
    expect(states.every(([disabled, pressed]) => disabled && pressed !== "true")).toBe(true);
    await shot("toolbar-plain-text");
    await control("plain-text").click();
    expect(await control("bold").isDisabled()).toBe(false);
  });
});
