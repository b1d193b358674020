// @vitest-environment node
// The recipient fields, the single-address field and the address book in
// Chromium, signed in to the test server: completion, chips, pasting,
// dragging between fields and picking from every source, with screenshots.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import tailwindcss from "@tailwindcss/vite";
import vue from "@vitejs/plugin-vue";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { contactItem } from "../../testing/zenro-server/contacts.mjs";
import { parseXml } from "../../testing/zenro-server/xml.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/addressCompletion/", import.meta.url)
  .pathname;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;

const card = (fn: string, email: string) =>
  `<vCard><FN><VALUE>${fn}</VALUE></FN><EMAIL><WORK/><VALUE>${email}</VALUE></EMAIL></vCard>`;
const group = (fn: string, members: string[]) =>
  `<vCardGroup><FN><VALUE>${fn}</VALUE></FN>${members.join("")}</vCardGroup>`;

function loadFixture(): void {
  zenro.mail.load("ann", {
    folders: [
      "INBOX",
      {
        path: "Contacts",
        class: "IPF.Contact",
        messages: [
          contactItem(card("Anna Berg", "anna@example.test")),
          contactItem(card("Carl Client", "carl@client.test")),
          contactItem(card("Zoe Zed", "zoe@example.test")),
          contactItem(
            group("Annex Team", [
              '<MEMBER CN="Zoe Zed"><VALUE>zoe@example.test</VALUE></MEMBER>',
              "<MEMBER><VALUE>al@example.test</VALUE></MEMBER>",
              '<MEMBER CN="Anna Berg"><VALUE>anna@example.test</VALUE></MEMBER>',
            ]),
          ),
          contactItem(
            group("Board", ['<MEMBER CN="Bea"><VALUE>bea@example.test</VALUE></MEMBER>']),
          ),
        ],
      },
    ],
  });
  zenro.datasets.reset();
  const recent = zenro.datasets.dataset("ann", "RecentAddresses");
  recent.set("r1", { "addressbook.Email": "rita@recent.test", "addressbook.CommonName": "Rita" });
  recent.set("r2", { "addressbook.Email": "ANNA@example.test", "addressbook.CommonName": "" });
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  loadFixture();
  let origin: string;
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/addressCompletion/"),
  ]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 700, height: 640 },
    locale: "en-US",
  });
  page = await context.newPage();
  // The first load compiles the page in Vite: slow on a busy machine.
  page.setDefaultTimeout(180000);
  await page.goto(`${origin}/e2e/addressCompletion/index.html`);
  await page.waitForFunction(() => window.completionPage !== undefined);
  await page.evaluate((url) => window.completionPage.signIn(url, "ann", "ann-pass"), zenro.url);
  await page.locator(".address-input").first().waitFor();
  page.setDefaultTimeout(15000);
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

beforeEach(async () => {
  zenro.resetSwitches();
  loadFixture();
  await page.evaluate(() => window.completionPage.reset());
  zenro.requests.length = 0;
});

const shot = (name: string, target: Page | Locator = page) =>
  target.screenshot({ path: SHOTS + name + ".png" });
const state = () => page.evaluate(() => window.completionPage.state());
const field = (id: string) => page.locator(`.address-input[data-field="${id}"]`);
const inputOf = (id: string) => field(id).locator("input");
const chipsOf = (id: string) => field(id).locator(".address-input__chip");
const suggestions = () => page.locator(".recipient-suggestion");
const texts = async (l: Locator) =>
  (await l.allTextContents()).map((t) => t.trim().replace(/\s+/g, " "));
const sentOps = (op: string) =>
  zenro
    .syncBodies()
    .flatMap((body: string) => parseXml(body).children)
    .filter((item) => item.tag === op);

async function typeInto(id: string, text: string): Promise<void> {
  await inputOf(id).click();
  await inputOf(id).pressSequentially(text);
}

describe("recipient fields", () => {
  it("suggests after a pause, in source order, and moves the highlight with the keys", async () => {
    await inputOf("to").click();
    // The list waits for the pause after the last keystroke.
    const shownAtOnce = await page.evaluate(() => {
      const input = document.querySelector<HTMLInputElement>('[data-field="to"] input')!;
      input.value = "an";
      input.dispatchEvent(new Event("input"));
      return document.querySelectorAll(".recipient-suggestion").length;
    });
    expect(shownAtOnce).toBe(0);
    await suggestions().first().waitFor();
    expect(await texts(suggestions())).toEqual([
      "👥Annex Team",
      // The avatars show the initials.
      "A👤Anna Berganna@example.test",
      "A🏢Ann Exampleann@example.test",
    ]);
    expect(
      await suggestions().evaluateAll((els) => els.map((e) => e.getAttribute("data-source"))),
    ).toEqual(["group", "contact", "domain"]);
    const on = page.locator(".recipient-suggestion--on");
    expect(await on.textContent()).toContain("Annex Team");
    await shot("suggestions");

    const input = inputOf("to");
    await input.press("ArrowDown");
    await input.press("ArrowDown");
    await input.press("ArrowDown");
    expect(await on.textContent()).toContain("Ann Example");
    await input.press("ArrowUp");
    expect(await on.textContent()).toContain("Anna Berg");
    await input.press("Enter");
    await expect.poll(async () => (await state()).to).toEqual(["Anna Berg <anna@example.test>"]);
    expect(await input.inputValue()).toBe("");
    expect(await chipsOf("to").first().getAttribute("data-source")).toBe("contact");

    await input.pressSequentially("zz");
    await input.press("Escape");
    await input.press(",");
    await input.pressSequentially("x@y.test");
    await input.press(";");
    await input.pressSequentially("tab@y.test");
    await input.press("Tab");
    expect((await state()).to).toEqual([
      "Anna Berg <anna@example.test>",
      "zz",
      "x@y.test",
      "tab@y.test",
    ]);
    await inputOf("to").click();
    await inputOf("to").press("Backspace");
    expect((await state()).to).toHaveLength(3);
  });

  it("gives one chip per pasted line and adds an address present in other case only once", async () => {
    await inputOf("cc").click();
    await page.evaluate(() => {
      const input = document.querySelector<HTMLInputElement>('[data-field="cc"] input')!;
      const data = new DataTransfer();
      data.setData(
        "text/plain",
        '"Berg, Anna" <anna@example.test>\nrita@recent.test\r\nnew@elsewhere.test',
      );
      input.dispatchEvent(
        new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
      );
    });
    await expect
      .poll(async () => (await state()).cc)
      .toEqual(['"Berg, Anna" <anna@example.test>', "rita@recent.test", "new@elsewhere.test"]);
    expect(await inputOf("cc").inputValue()).toBe("");
    expect(
      await chipsOf("cc").evaluateAll((els) => els.map((e) => e.getAttribute("data-source"))),
    ).toEqual(["contact", "recent", "manual"]);
    expect(await texts(chipsOf("cc").locator(".truncate"))).toEqual([
      "Berg, Anna",
      "rita@recent.test",
      "new@elsewhere.test",
    ]);

    await typeInto("cc", "NEW@ELSEWHERE.test");
    await inputOf("cc").press(",");
    expect((await state()).cc).toHaveLength(3);
    expect(await inputOf("cc").inputValue()).toBe("");
    await shot("pasted-chips", page.locator("#fields"));
  });

  it("adds a group's missing members after one read, and the stored ones the next time", async () => {
    await page.evaluate(() => window.completionPage.set("to", ["zoe@example.test"]));
    await typeInto("to", "annex");
    await suggestions().first().waitFor();
    await inputOf("to").press("Enter");
    await expect
      .poll(async () => (await state()).to)
      .toEqual(["zoe@example.test", "al@example.test", "Anna Berg <anna@example.test>"]);
    expect(sentOps("folderRead")).toHaveLength(1);
    expect(
      await chipsOf("to").evaluateAll((els) => els.map((e) => e.getAttribute("data-source"))),
    ).toEqual(["contact", "group", "group"]);
    await typeInto("bcc", "annex");
    await suggestions().first().waitFor();
    expect(await suggestions().first().textContent()).toContain("(3 members)");
    await inputOf("bcc").press("Enter");
    await expect.poll(async () => (await state()).bcc).toHaveLength(3);
    expect(sentOps("folderRead")).toHaveLength(1);
    await shot("chips", page.locator("#fields"));
    const background = () =>
      chipsOf("bcc")
        .first()
        .evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(await background()).toBe("rgb(204, 251, 241)");
    await page.evaluate(() => document.documentElement.classList.add("dark"));
    try {
      expect(await background()).toBe("rgb(19, 78, 74)");
      await shot("chips-dark", page.locator("#fields"));
    } finally {
      await page.evaluate(() => document.documentElement.classList.remove("dark"));
    }
  });

  it("moves a dragged chip to another field and leaves a drop on its own field alone", async () => {
    await page.evaluate(() => {
      window.completionPage.set("to", ["Carl Client <carl@client.test>", "x@y.test"]);
      window.completionPage.set("cc", ["rita@recent.test"]);
    });
    await chipsOf("to").first().dragTo(field("cc"));
    await expect
      .poll(async () => (await state()).cc)
      .toEqual(["rita@recent.test", "Carl Client <carl@client.test>"]);
    const after = await state();
    expect(after.to).toEqual(["x@y.test"]);
    expect(after.drops).toEqual([
      {
        field: "cc",
        data: { email: "Carl Client <carl@client.test>", source: "contact", fromField: "to" },
      },
    ]);
    await chipsOf("cc").first().dragTo(field("cc"));
    expect((await state()).drops).toHaveLength(1);
    expect((await state()).cc).toHaveLength(2);
    await shot("dragged", page.locator("#fields"));
  });
});

describe("single-address field", () => {
  const single = () => page.locator(".email-autocomplete input");

  it("takes the highlighted entry or the typed text and empties itself unless kept", async () => {
    await single().click();
    await single().pressSequentially("carl");
    await page.locator(".email-autocomplete .recipient-suggestion").first().waitFor();
    await shot("single-suggestions");
    await single().press("Enter");
    expect((await state()).selected).toEqual(["carl@client.test"]);
    expect(await single().inputValue()).toBe("");
    await single().pressSequentially("  someone@else.test ");
    await single().press("ArrowUp");
    await single().press("Enter");
    expect((await state()).selected).toEqual(["carl@client.test", "someone@else.test"]);

    await page.evaluate(() => window.completionPage.reset({ keepValue: true }));
    await single().click();
    await single().pressSequentially("rita");
    await page.locator(".email-autocomplete .recipient-suggestion").first().waitFor();
    await single().press("Enter");
    expect((await state()).selected).toEqual(["rita@recent.test"]);
    expect(await single().inputValue()).toBe("rita@recent.test");
    // A click elsewhere closes the list.
    await single().pressSequentially("x");
    await single().press("Backspace");
    await page.locator(".email-autocomplete .recipient-suggestion").first().waitFor();
    await page.mouse.click(600, 600);
    expect(await page.locator(".email-autocomplete .recipient-suggestion").count()).toBe(0);
  });

  it("opens the address book and emits every chosen address", async () => {
    await page.locator('.email-autocomplete button[title="Address book"]').click();
    const rows = page.locator(".address-book__row");
    await rows.first().waitFor();
    await rows.filter({ hasText: "Anna Berg" }).locator("input").check();
    await rows.filter({ hasText: "Zoe Zed" }).locator("input").check();
    await page.getByRole("button", { name: "Add selected" }).click();
    await expect
      .poll(async () => (await state()).selected)
      .toEqual(["anna@example.test", "zoe@example.test"]);
    expect(await page.locator(".address-book").count()).toBe(0);
  });
});

describe("address book", () => {
  const rows = () => page.locator(".address-book__row");
  const filter = () => page.locator(".address-book__filter");
  const tab = (id: string) => page.locator(`.address-book__tab[data-tab="${id}"]`);

  it("lists each source in its tab and filters them", async () => {
    await page.evaluate(() => window.completionPage.openBook(true));
    await rows().first().waitFor();
    expect(await texts(page.locator(".address-book__tab"))).toEqual([
      "Contacts",
      "Groups",
      "Recent",
      "Directory",
    ]);
    expect(await page.locator(".address-book__title").textContent()).toBe("Address Book");
    expect(await texts(rows())).toEqual([
      "👤Anna Berganna@example.test",
      "👤Carl Clientcarl@client.test",
      "👤Zoe Zedzoe@example.test",
    ]);
    expect(await filter().getAttribute("placeholder")).toBe("Search contacts...");
    await filter().fill("CLIENT");
    expect(await texts(rows())).toEqual(["👤Carl Clientcarl@client.test"]);
    await filter().fill("");
    await tab("recent").click();
    expect(await texts(rows())).toEqual(["🕐Ritarita@recent.test", "🕐ANNA@example.test"]);
    await shot("book-recent");
    await page.getByRole("button", { name: "Select all" }).click();
    expect(await page.locator(".address-book__count").textContent()).toBe("2 selected");
    await page.getByRole("button", { name: "Clear" }).click();
    expect(await page.locator(".address-book__count").textContent()).toBe("0 selected");
  });

  it("searches the directory from two characters and shows the hint at one", async () => {
    await page.evaluate(() => window.completionPage.openBook(true));
    await rows().first().waitFor();
    await tab("directory").click();
    expect(await texts(rows())).toHaveLength(3);
    expect(await filter().getAttribute("placeholder")).toBe("Search directory (2+ chars)...");
    await filter().fill("b");
    await page.getByText("Type at least 2 characters").waitFor();
    await shot("book-directory-hint");
    zenro.requests.length = 0;
    await filter().fill("bo");
    await expect.poll(async () => texts(rows())).toEqual(["🏢Bob Secondbob@example.test"]);
    const [sent] = sentOps("listDirectory");
    expect(sent.attrs).toMatchObject({
      filter: "(|(cn=*bo*)(mail=*bo*))",
      baseDN: "$domain$",
      scope: "sub",
      limit: "50",
    });
    expect(sent.children.map((c) => c.text)).toEqual(["cn", "mail", "displayName"]);
    await shot("book-directory");
    zenro.switches.opErrorText = { listDirectory: "ldap down" };
    await filter().fill("bob");
    await page.locator(".address-book__error").filter({ hasText: "ldap down" }).waitFor();
    await filter().fill("");
    expect(await texts(rows())).toHaveLength(3);
  });

  it("offers to load the groups' members and gives members for groups, name and address for the rest", async () => {
    await page.evaluate(() => window.completionPage.openBook(true));
    await rows().first().waitFor();
    await tab("groups").click();
    const prompt = page.locator(".address-book__prompt");
    await prompt.waitFor();
    expect(await prompt.textContent()).toContain("Load group members?");
    expect(await prompt.textContent()).toContain(
      "The members of 2 groups have not been loaded yet. Load them now?",
    );
    await shot("book-group-prompt");
    zenro.requests.length = 0;
    await page.getByRole("button", { name: "Load all groups" }).click();
    await expect.poll(() => sentOps("folderClose").length).toBe(1);
    expect(
      new Set(
        zenro.syncBodies().flatMap((b: string) => parseXml(b).children.map((i) => i.attrs.folder)),
      ),
    ).toEqual(new Set(["Contacts_allGroups-MM-1"]));
    await rows().filter({ hasText: "Board" }).locator("input").check();
    await rows().filter({ hasText: "Annex Team" }).locator(".address-book__expand").click();
    await page.locator(".address-book__members li").first().waitFor();
    await shot("book-groups");
    await tab("contacts").click();
    await rows().filter({ hasText: "Carl Client" }).locator("input").check();
    await tab("recent").click();
    await rows().filter({ hasText: "ANNA@example.test" }).locator("input").check();
    await page.getByRole("button", { name: "Add selected" }).click();
    await expect
      .poll(async () => (await state()).bookResults)
      .toEqual([["Bea <bea@example.test>", "Carl Client <carl@client.test>", "ANNA@example.test"]]);
  });

  it("selects one row at a time without multiple selection", async () => {
    await page.evaluate(() => window.completionPage.openBook(false));
    await rows().first().waitFor();
    await rows().nth(0).locator("input").check();
    await rows().nth(1).locator("input").check();
    expect(await page.locator(".address-book__count").textContent()).toBe("1 selected");
    expect(await page.getByRole("button", { name: "Select all" }).count()).toBe(0);
    await page.getByRole("button", { name: "Add selected" }).click();
    await expect
      .poll(async () => (await state()).bookResults)
      .toEqual([["Carl Client <carl@client.test>"]]);
  });
});
