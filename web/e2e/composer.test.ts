// @vitest-environment node
// The composer window in Chromium against the test server, tried as a new
// user would: reply to a message, attach a file, let the draft save itself,
// send; and a signed message whose key is locked, unlocked in the dialog.
// Screenshots of each state under build/reports/.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { shellAssets } from "../shellAssets";
import { element } from "../../testing/zenro-server/xml.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/composer/", import.meta.url).pathname;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let origin: string;

type Mira = { prefs: Record<string, string> };
const mira = () => zenro.users.get("mira") as unknown as Mira;
const folder = (path: string) => zenro.mail.account("mira").folders.get(path)!;
const shot = (page: Page, name: string) => page.screenshot({ path: `${SHOTS}${name}.png` });
const submitted = () => zenro.mail.account("mira").submitted;

/** The names of the uploads an EMail element attaches, as the server holds them. */
function uploadedNames(email: string | undefined): string[] {
  const session = [...zenro.sessions.values()].filter((s) => s.userName === "mira").at(-1)!;
  const ids = [...(email ?? "").matchAll(/uploadID="(\d+)"/g)].map((m) => m[1]);
  return ids.map((id) => zenro.calendar.uploads.take(session, id)?.name ?? `missing ${id}`);
}

function setPrefs(prefs: Record<string, string>): void {
  for (const [name, value] of Object.entries(prefs)) {
    mira().prefs[name] = `<${name}>${value}</${name}>`;
  }
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  setPrefs({ SentBox: "Sent Items", DraftsBox: "Drafts", AutoSavePeriod: "2s" });
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    shellAssets(),
    engineFilesPlugin("/"),
  ]));
  browser = await launchChromium();
  context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
    locale: "en-US",
    timezoneId: "Europe/Berlin",
    colorScheme: "light",
  });
  await context.addInitScript((serverUrl) => {
    (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
  }, zenro.url);
  // The first load compiles the whole application, slow on a busy machine.
  const warm = await context.newPage();
  await warm.goto(`${origin}/index.html#/login`, { timeout: 170000 });
  await warm.waitForSelector("#login-form", { timeout: 170000 });
  await warm.close();
}, 180000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

async function signedIn(): Promise<Page> {
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  page.on("dialog", (dialog) => void dialog.dismiss());
  await page.goto(`${origin}/index.html#/`);
  await page.waitForSelector("#login-form");
  await page.fill("#login-user", "mira");
  await page.fill("#login-password", "mira-pass");
  await page.click("#login-submit");
  await page.waitForSelector("[data-view=mail]");
  return page;
}

describe("composer window in Chromium", () => {
  it("replies with an attachment, saves the draft by itself and sends", async () => {
    const page = await signedIn();
    try {
      await page.waitForSelector(".viewer-subject:has-text('Plan for Q3')");
      await page.click(".act-reply");
      const composer = page.locator("[data-composer]");
      await composer.waitFor();
      await expect.poll(() => composer.locator("[data-composer-title]").innerText()).toBe("Reply");
      expect(await composer.locator("[data-field$=-to]").innerText()).toContain("Dan Planner");
      expect(await composer.locator("[data-field=subject]").inputValue()).toBe("Re: Plan for Q3");

      // The quoted original, sanitised in its frame.
      const quoted = composer.locator("[data-quoted]");
      const frame = quoted.frameLocator("iframe");
      await expect
        .poll(() => frame.locator("body").innerText(), { timeout: 30000 })
        .toContain("Draft plan inside.");
      expect(await frame.locator("body").innerText()).toContain("Dan Planner");
      const box = (await quoted.locator(".quoted-frame").boundingBox())!;
      expect(box.height).toBeGreaterThanOrEqual(40);
      expect(box.height).toBeLessThanOrEqual(300);
      await quoted.screenshot({ path: `${SHOTS}quoted-original.png` });

      await composer.locator("[data-file-input]").setInputFiles({
        name: "budget.csv",
        mimeType: "text/csv",
        buffer: Buffer.from("item,cost\nboat,12\n"),
      });
      await composer.locator("[data-attachments]").getByText("budget.csv").waitFor();
      await composer.locator(".ProseMirror").click();
      await page.keyboard.type("Thanks, the plan works for me.");
      await shot(page, "reply-window");

      // The auto-save timer stores the draft every two seconds while it changes;
      // each save replaces the one before.
      const TEXT = "Thanks, the plan works for me.";
      await expect
        .poll(() => folder("Drafts").messages.map((m) => m.raw.includes(TEXT)), { timeout: 30000 })
        .toEqual([true]);
      // "Saved at" shows for three seconds, "Last saved" after.
      await composer
        .locator("[data-draft-status=saved], [data-draft-status=idle]")
        .waitFor({ timeout: 30000 });
      await shot(page, "draft-saved");
      expect(uploadedNames(folder("Drafts").messages[0].email)).toEqual(["budget.csv"]);

      await composer.locator("[data-button=send]").click();
      await expect.poll(() => page.locator("[data-composer]").count(), { timeout: 30000 }).toBe(0);
      const [sent] = submitted();
      expect(sent.mime).toContain("Thanks, the plan works for me.");
      expect(uploadedNames(sent.email)).toEqual(["budget.csv"]);
      expect(sent.mime).toMatch(/In-Reply-To: <?plan-q3@example.test/i);
      // The copy is filed, the draft is gone, and the answered flag is set.
      expect(folder("Sent Items").messages.map((m) => m.headers.subject)).toContain(
        "Re: Plan for Q3",
      );
      await expect.poll(() => folder("Drafts").messages.length).toBe(0);
      const plan = folder("INBOX").messages.find((m) => m.headers.subject === "Plan for Q3")!;
      await expect.poll(() => plan.flags).toContain("Answered");
      await shot(page, "after-send");
    } finally {
      await page.close();
    }
  }, 180_000);

  it("asks for the key's password when signing needs it, and sends once unlocked", async () => {
    setPrefs({ SendMailSigned: "YES" });
    const unlocked = new Set<string>();
    zenro.handlers.SMIMEUnlock = ({ id, item, session }) => {
      if (item.attrs.password !== "mira-key")
        return element("response", { id, errorText: "wrong storage password" });
      unlocked.add(session.urlID);
      return element("response", { id });
    };
    zenro.handlers.messageSubmit = ({ id, item, session }) => {
      const email = item.children.find((c) => c.tag === "EMail");
      if (email?.attrs.sign === "yes" && !unlocked.has(session.urlID))
        return element("response", { id, errorText: "no active private key" });
      submitted().push({ attrs: { ...item.attrs }, mime: "signed" });
      return element("response", { id });
    };
    const page = await signedIn();
    try {
      const before = submitted().length;
      await page.click("#create-new");
      await page.click("[data-create=mail]");
      const composer = page.locator("[data-composer]");
      await composer.waitFor();
      await composer.locator("[data-field$=-to] input").fill("dan@example.test");
      await composer.locator("[data-field=subject]").fill("Signed figures");
      await composer.locator(".ProseMirror").click();
      await page.keyboard.type("Signed, as promised.");
      await composer.locator("[data-button=send]").click();
      const dialog = composer.locator("[data-dialog=smime]");
      await dialog.waitFor();
      expect(await dialog.locator("[data-smime=unlock]").isDisabled()).toBe(true);
      expect(await dialog.locator("[data-smime=unlock]").innerText()).toBe("Unlock & send signed");
      await shot(page, "smime-dialog");

      await dialog.locator("input[type=password]").fill("not-it");
      await dialog.locator("[data-smime=unlock]").click();
      await dialog.locator("[data-smime-error]").waitFor();
      await shot(page, "smime-wrong-password");

      await dialog.locator("input[type=password]").fill("mira-key");
      await dialog.locator("input[type=password]").press("Enter");
      await expect.poll(() => page.locator("[data-composer]").count(), { timeout: 30000 }).toBe(0);
      expect(submitted().length).toBe(before + 1);
    } finally {
      await page.close();
      delete zenro.handlers.SMIMEUnlock;
      delete zenro.handlers.messageSubmit;
    }
  }, 180_000);
});
