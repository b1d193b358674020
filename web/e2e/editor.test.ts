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
    expect(await page.locator(".ProseMirror p").first().getAttribute("data-placeholder")).toBe(
      "Write your message...",
    );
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
    [
      "align-left",
      '<p style="text-align: right">hello</p>',
      '<p style="text-align: left;">hello</p>',
      true,
    ],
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
    [
      "font-family",
      "<p>hello</p>",
      "Georgia, serif",
      '<span style="font-family: Georgia, serif;">',
    ],
    ["font-size", "<p>hello</p>", "14pt", '<span style="font-size: 14pt;">'],
    [
      "font-size",
      '<p><span style="font-size: 14pt; color: red">hello</span></p>',
      "",
      '<span style="color: red;">hello',
    ],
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
      window.editorPage.open(
        '<p style="line-height: 1.2">tight</p><p style="margin-bottom: 1.5em">large</p>',
      ),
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
    expect(
      await swatches.evaluateAll((els) => els.slice(0, 6).map((e) => e.dataset.colour)),
    ).toEqual(["#ffff00", "#00ff00", "#00ffff", "#ff00ff", "#0000ff", "#ff0000"]);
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

  it("asks for the link's address; a script address is refused, an empty one removes the link", async () => {
    await start("<p>hello</p>");
    const answers = ["javascript:alert(1)", "https://example.test/a", ""];
    const asked: string[] = [];
    const onDialog = (dialog: import("playwright-core").Dialog) => {
      asked.push(dialog.message());
      void dialog.accept(answers.shift());
    };
    page.on("dialog", onDialog);
    try {
      // A script address is not set.
      await control("link").click();
      await expect.poll(() => asked.length).toBe(1);
      expect(await html()).toBe("<p>hello</p>");
      await control("link").click();
      await expect
        .poll(html)
        .toContain(
          '<a target="_blank" rel="noopener noreferrer nofollow" href="https://example.test/a">hello</a>',
        );
      await expect
        .poll(() => control("link").getAttribute("class"))
        .toContain("editor-tool--active");
      await control("link").click();
      await expect.poll(html).toBe("<p>hello</p>");
      expect(asked).toEqual(["Enter the URL:", "Enter the URL:", "Enter the URL:"]);
    } finally {
      page.off("dialog", onDialog);
    }
  });

  it("inserts emoji as text from seven tabs", async () => {
    await start("<p>hi</p>", "end");
    await control("emoji").click();
    expect(
      (await page.locator(".emoji-picker__tabs button").allTextContents()).map((s) => s.trim()),
    ).toEqual(["Smileys", "Gestures", "Hearts", "Objects", "Symbols", "Nature", "Food"]);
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
    await expect.poll(() => control("undo").isDisabled()).toBe(true);
    await expect.poll(() => control("redo").isDisabled()).toBe(false);
    await control("redo").click();
    expect(await html()).toBe("<p>xyz</p>");
    await expect.poll(() => control("redo").isDisabled()).toBe(true);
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

describe("table toolbar", () => {
  const TABLE =
    '<table><colgroup><col style="width: 100px"><col style="width: 300px"></colgroup><tbody>' +
    '<tr><th colwidth="100"><p>Name</p></th><th colwidth="300"><p>Note</p></th></tr>' +
    '<tr><td colwidth="100"><p>alpha</p></td><td colwidth="300"><p>beta</p></td></tr>' +
    "</tbody></table><p>after</p>";
  const tableAttrs = () =>
    page.evaluate(() => {
      const table = window.editorPage.editor().state.doc.firstChild!;
      const widths: unknown[] = [];
      table.firstChild!.forEach((cell) => widths.push(cell.attrs.colwidth));
      return { ...table.attrs, widths } as {
        class: string;
        style: string | null;
        widths: unknown[];
      };
    });

  it("shows only in a table and sets the width over the columns", async () => {
    await start(TABLE, "end");
    await cursorIn("after");
    expect(await page.locator(".table-toolbar").count()).toBe(0);
    await cursorIn("alpha");
    await page.locator(".table-toolbar").waitFor();
    await tableControl("width").fill("600");
    await tableControl("width").press("Enter");
    expect(await tableAttrs()).toMatchObject({
      style: "width: 600px; min-width: 600px",
      widths: [[150], [450]],
    });
    // The editor draws the new columns.
    await expect
      .poll(() =>
        page.evaluate(() =>
          Array.from(document.querySelectorAll(".ProseMirror col")).map(
            (c) => (c as HTMLElement).style.width,
          ),
        ),
      )
      .toEqual(["150px", "450px"]);
    await shot("table-toolbar");

    await tableControl("width").fill("");
    await tableControl("width").press("Enter");
    expect((await tableAttrs()).style).toBeNull();
  });

  it("fixes the table at its rendered width", async () => {
    await start(
      "<table><tbody><tr><td><p>a</p></td><td><p>b</p></td></tr></tbody></table><p>x</p>",
    );
    await cursorIn("a");
    await page.locator(".table-toolbar").waitFor();
    const rendered = await page
      .locator(".ProseMirror table")
      .evaluate((t) => Math.round(t.getBoundingClientRect().width));
    await tableControl("fix-size").click();
    const attrs = await tableAttrs();
    expect(attrs.style).toBe(`width: ${rendered}px; min-width: ${rendered}px`);
    const widths = (attrs.widths as number[][]).flat();
    expect(widths.every((w) => w >= 25)).toBe(true);
    expect(Math.abs(widths.reduce((a, b) => a + b, 0) - rendered)).toBeLessThanOrEqual(1);
    await expect.poll(() => tableControl("width").inputValue()).toBe(String(rendered));
  });

  it("switches borders, sets their colour and colours cells", async () => {
    await start(TABLE, "end");
    await cursorIn("beta");
    await page.locator(".table-toolbar").waitFor();
    await tableControl("borders").click();
    expect((await tableAttrs()).class).toBe("email-table borderless");
    expect(await page.locator(".ProseMirror table").getAttribute("class")).toBe(
      "email-table borderless",
    );
    await expect
      .poll(() =>
        page.locator('.table-toolbar [data-control="border-color"] > button').isDisabled(),
      )
      .toBe(true);
    await tableControl("borders").click();
    expect((await tableAttrs()).class).toBe("email-table");

    await page.locator('.table-toolbar [data-control="border-color"] > button').click();
    await page.locator('.color-picker__panel [data-colour="#0000ff"]').click();
    expect((await tableAttrs()).style).toBe("border-collapse: collapse; border: 1px solid #0000ff");

    await cursorIn("beta");
    await page.locator('.table-toolbar [data-control="cell-background"] > button').click();
    await page.locator('.color-picker__panel [data-colour="#fce5cd"]').click();
    expect(await html()).toContain('data-background-color="#fce5cd"');
    await shot("table-colours");
    await cursorIn("beta");
    await tableControl("cell-background-clear").click();
    expect(await html()).not.toContain("data-background-color");
  });

  it("maps the row, column, merge, header and delete buttons to table commands", async () => {
    await start(TABLE, "end");
    await cursorIn("alpha");
    const shape = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll(".ProseMirror table tr")).map((r) =>
          Array.from(r.children).map((c) => c.tagName[1]),
        ),
      );
    await tableControl("row-below").click();
    await tableControl("column-right").click();
    expect(await shape()).toEqual([
      ["H", "H", "H"],
      ["D", "D", "D"],
      ["D", "D", "D"],
    ]);
    await tableControl("header-row").click();
    expect((await shape())[0]).toEqual(["D", "D", "D"]);
    await tableControl("row-delete").click();
    await tableControl("column-delete").click();
    expect((await shape()).map((r) => r.length)).toEqual([2, 2]);
    await tableControl("delete-table").click();
    expect(await page.locator(".ProseMirror table").count()).toBe(0);
    await expect.poll(() => page.locator(".table-toolbar").count()).toBe(0);
  });
});

/** A PNG of the given size drawn in the page, as a data URL. */
const picture = (width: number, height: number) =>
  page.evaluate(
    ([w, h]) => {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext("2d")!;
      g.fillStyle = "#3a7";
      g.fillRect(0, 0, w, h);
      g.fillStyle = "#e33";
      g.fillRect(0, 0, w / 2, h / 2);
      return canvas.toDataURL("image/png");
    },
    [width, height] as const,
  );

describe("images", () => {
  const imageAttrs = () =>
    page.evaluate(() => {
      let attrs: Record<string, unknown> | null = null;
      window.editorPage.editor().state.doc.descendants((node) => {
        if (node.type.name === "image") attrs = node.attrs;
      });
      return attrs as unknown as { src: string; width: number; height: number };
    });

  async function drag(selector: string, dx: number): Promise<void> {
    const box = (await page.locator(selector).boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx / 2, box.y + box.height / 2, { steps: 3 });
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2, { steps: 3 });
    await page.mouse.up();
  }

  it("resizes with the corner handles, keeping the proportions, not below 50 pixels", async () => {
    const src = await picture(200, 100);
    await start(`<p>look <img src="${src}"> here</p>`, "end");
    await page.locator(".resizable-image img").click();
    await page.locator(".resizable-image__handle").first().waitFor();
    expect(
      await page
        .locator(".resizable-image__handle")
        .evaluateAll((els) => els.map((e) => e.getAttribute("data-corner"))),
    ).toEqual(["nw", "ne", "sw", "se"]);
    await shot("image-selected");
    await drag('[data-corner="se"]', 60);
    expect(await imageAttrs()).toMatchObject({ width: 260, height: 130 });
    // A left-hand handle grows to the left.
    await drag('[data-corner="sw"]', -40);
    expect(await imageAttrs()).toMatchObject({ width: 300, height: 150 });
    await drag('[data-corner="ne"]', -400);
    expect(await imageAttrs()).toMatchObject({ width: 50, height: 25 });
    expect(await html()).toContain('width="50" height="25"');
  });

  it("opens the image editor on a double click and saves into the image", async () => {
    const src = await picture(120, 60);
    await start(`<p><img src="${src}" width="120" height="60"></p>`, "end");
    await page.locator(".resizable-image img").dblclick();
    await page.locator(".image-editor").waitFor();
    await page.locator('[data-field="width"]').fill("90");
    await page.locator('[data-field="width"]').press("Enter");
    await page.locator('[data-field="width"]').blur();
    expect(await page.locator('[data-field="height"]').inputValue()).toBe("45");
    await page.locator('[data-action="save"]').click();
    expect(await imageAttrs()).toMatchObject({ src, width: 90, height: 45 });
    expect(await page.locator(".image-editor").count()).toBe(0);
  });

  it("picks an image by address with Enter, or by a chosen or dropped image file only", async () => {
    await start("<p>x</p>", "end");
    await control("image").click();
    await page.locator(".image-picker input[type=url]").fill("https://example.test/logo.png");
    await shot("image-picker");
    await page.locator(".image-picker input[type=url]").press("Enter");
    expect(await html()).toContain('<img src="https://example.test/logo.png">');

    const png = Buffer.from((await picture(8, 8)).split(",")[1], "base64");
    await control("image").click();
    await page.locator('[data-tab="upload"]').click();
    await page
      .locator(".image-picker input[type=file]")
      .setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello") });
    expect(await page.locator(".image-picker__error").textContent()).toBe(
      "Only image files can be inserted.",
    );
    expect(await page.locator('[data-action="insert"]').isDisabled()).toBe(true);
    await page
      .locator(".image-picker input[type=file]")
      .setInputFiles({ name: "dot.png", mimeType: "image/png", buffer: png });
    await page.locator(".image-picker__preview").waitFor();
    expect(await page.locator(".image-picker__error").count()).toBe(0);
    await page.locator('[data-action="insert"]').click();
    expect(await html()).toContain('<img src="data:image/png;base64,');

    // Dropped onto the drop zone.
    await start("<p>y</p>", "end");
    await control("image").click();
    await page.locator('[data-tab="upload"]').click();
    await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "drop.png", { type: "image/png" }));
      document
        .querySelector(".image-picker__drop")!
        .dispatchEvent(
          new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }),
        );
    }, png.toString("base64"));
    await page.locator(".image-picker__preview").waitFor();
    await page.locator('[data-action="insert"]').click();
    expect(await html()).toMatch(/<p>y<img src="data:image\/png;base64,[^"]+"><\/p>/);
  });
});

describe("image editor", () => {
  const field = (name: string) => page.locator(`[data-field="${name}"]`);
  async function setField(name: string, value: string): Promise<void> {
    await field(name).fill(value);
    await field(name).blur();
  }
  const results = () => page.evaluate(() => window.editorPage.imageResults);

  it("starts at the natural width but at most 600, keeps proportions while locked", async () => {
    const src = await picture(800, 400);
    await page.evaluate((src) => window.editorPage.editImage({ src }), src);
    await page.locator(".image-editor__picture").waitFor();
    await expect.poll(() => field("width").inputValue()).toBe("600");
    expect(await field("height").inputValue()).toBe("300");
    // Shown scaled to fit 500 x 400.
    const shown = await page.locator(".image-editor__picture").boundingBox();
    expect([Math.round(shown!.width), Math.round(shown!.height)]).toEqual([500, 250]);
    await shot("image-editor");

    await setField("height", "100");
    expect(await field("width").inputValue()).toBe("200");
    await page.locator('[data-action="lock"]').click();
    await setField("width", "300");
    expect(await field("height").inputValue()).toBe("100");
    await setField("width", "3");
    expect(await field("width").inputValue()).toBe("10");

    await page.locator('[data-action="reset"]').click();
    await expect.poll(() => field("width").inputValue()).toBe("600");
    expect(await field("height").inputValue()).toBe("300");
    await page.locator('[data-action="save"]').click();
    expect(await results()).toEqual([{ src, width: 600, height: 300 }]);
  });

  it("crops to a PNG data URL, never smaller than 20 pixels, and resets to the original", async () => {
    const src = await picture(200, 100);
    await page.evaluate((src) => window.editorPage.editImage({ src, initialWidth: 200 }), src);
    await page.locator(".image-editor__picture").waitFor();
    await page.locator('[data-action="crop"]').click();
    const crop = page.locator(".image-editor__crop");
    // The box starts a tenth in from each side (the picture is shown at full size).
    expect(
      await crop.evaluate((el) => [el.style.left, el.style.top, el.style.width, el.style.height]),
    ).toEqual(["20px", "10px", "160px", "80px"]);
    for (const handle of ["n", "s", "e", "w", "ne", "nw", "se", "sw"]) {
      expect(await page.locator(`[data-handle="${handle}"]`).count()).toBe(1);
    }
    await shot("image-editor-crop");
    // Drag the right edge far to the left: the box stops at 20 pixels.
    const east = (await page.locator('[data-handle="e"]').boundingBox())!;
    await page.mouse.move(east.x + 5, east.y + 5);
    await page.mouse.down();
    await page.mouse.move(east.x - 400, east.y + 5, { steps: 4 });
    await page.mouse.up();
    expect(await crop.evaluate((el) => el.style.width)).toBe("20px");
    // Move the box to the top-left corner.
    const box = (await crop.boundingBox())!;
    await page.mouse.move(box.x + 10, box.y + 40);
    await page.mouse.down();
    await page.mouse.move(box.x - 300, box.y - 300, { steps: 4 });
    await page.mouse.up();
    expect(await crop.evaluate((el) => [el.style.left, el.style.top])).toEqual(["0px", "0px"]);

    await page.locator('[data-action="apply-crop"]').click();
    const picture_ = page.locator(".image-editor__picture");
    await expect
      .poll(() => picture_.evaluate((img: HTMLImageElement) => img.naturalWidth))
      .toBe(20);
    expect(await picture_.evaluate((img: HTMLImageElement) => img.naturalHeight)).toBe(80);
    expect(await picture_.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    // The crop's top-left pixel is the picture's red quarter.
    expect(
      await picture_.evaluate((img: HTMLImageElement) => {
        const c = document.createElement("canvas");
        c.width = c.height = 1;
        c.getContext("2d")!.drawImage(img, 0, 0);
        return Array.from(c.getContext("2d")!.getImageData(0, 0, 1, 1).data.slice(0, 3));
      }),
    ).toEqual([238, 51, 51]);
    expect([await field("width").inputValue(), await field("height").inputValue()]).toEqual([
      "20",
      "80",
    ]);

    await page.locator('[data-action="reset"]').click();
    await expect.poll(() => picture_.getAttribute("src")).toBe(src);
    await expect.poll(() => field("width").inputValue()).toBe("200");
    await page.locator(".image-editor button", { hasText: "Cancel" }).last().click();
    expect(await results()).toEqual(["cancel"]);
  });
});

describe("outside HTML stays inert", () => {
  const HOSTILE =
    '<p>hi <img src="/no-such-picture.png" onerror="window.editorPage.fired.push(\'img\')">' +
    "<script>window.editorPage.fired.push('script')</script>" +
    '<svg><image href="/no-such.svg" onerror="window.editorPage.fired.push(\'svg\')"></image></svg></p>';

  /** Waits until an image of the page's own has failed to load: the hostile ones had their chance. */
  const settle = () =>
    page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const img = new Image();
          img.onerror = () => setTimeout(resolve, 50);
          img.src = "/no-such-sentinel.png?" + Math.random();
        }),
    );

  it("runs nothing from pasted HTML, the source view or a reopened draft", async () => {
    // Pasted.
    await start("<p>x</p>", "end");
    await page.evaluate((hostile) => {
      const transfer = new DataTransfer();
      transfer.setData("text/html", hostile);
      transfer.setData("text/plain", "hi");
      window.editorPage
        .editor()
        .view.dom.dispatchEvent(
          new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }),
        );
    }, HOSTILE);
    await expect.poll(html).toContain("hi");
    // Typed into the source view.
    await control("html-source").click();
    await page.locator(".editor-source__text").fill(HOSTILE);
    await page.locator('[data-control="apply-source"]').click();
    // Reopened as a draft.
    await page.evaluate((hostile) => window.editorPage.open(hostile), HOSTILE);
    await settle();
    await settle();
    expect(await page.evaluate(() => window.editorPage.fired)).toEqual([]);
    expect(await page.locator(".ProseMirror [onerror], .ProseMirror script").count()).toBe(0);
  });

  it("cleans pasted office HTML into a real list", async () => {
    await start("<p>x</p>", "end");
    const word =
      "<p class=MsoNormal>Items:<o:p></o:p></p>" +
      "<p class=MsoListParagraph style='margin-left:36pt;mso-list:l0 level1 lfo1'><![if !supportLists]>·<![endif]>one<o:p></o:p></p>" +
      "<p class=MsoListParagraph style='margin-left:72pt;mso-list:l0 level2 lfo1'><![if !supportLists]>o<![endif]>two<o:p></o:p></p>" +
      "<p class=MsoListParagraph style='margin-left:36pt;mso-list:l0 level1 lfo1'><![if !supportLists]>·<![endif]>three<o:p></o:p></p>";
    await page.evaluate((word) => {
      const transfer = new DataTransfer();
      transfer.setData("text/html", word);
      window.editorPage
        .editor()
        .view.dom.dispatchEvent(
          new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }),
        );
    }, word);
    await expect
      .poll(html)
      .toContain(
        "<p>xItems:</p><ul><li><p>one</p><ul><li><p>two</p></li></ul></li><li><p>three</p></li></ul>",
      );
  });
});
