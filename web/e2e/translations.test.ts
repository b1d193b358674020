// @vitest-environment node
// The sign-in screen and the mail screen in each translated language, in
// Chromium with the machine's fonts: a new user whose browser speaks the
// language signs in with the server's Language preference set to it.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { loadFixture, startZenroServer } from "../../testing/zenro-server/server.mjs";
import type { MailSpec } from "../../testing/zenro-server/mailStore.mjs";
import { german } from "../src/app/i18n/tables/de";
import { english } from "../src/app/i18n/tables/en";
import { localeTags } from "../src/app/i18n/languages";

const SHOTS = new URL("../../build/reports/screenshots/translations/", import.meta.url).pathname;
const MAIL_FIXTURE = new URL("../../testing/zenro-server/mail/fixture.json", import.meta.url);
const LANGUAGES = ["de", "ru", "es", "fr", "it", "th", "si", "ar"] as const;

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let origin: string;
let browser: Browser;
let covered: (codePoint: number) => boolean;

/** Which characters some installed font draws, from fontconfig's charsets. */
function installedCoverage(): (codePoint: number) => boolean {
  const ranges: [number, number][] = [];
  const charsets = execFileSync("fc-list", ["--format", "%{charset}\\n"], { encoding: "utf8" });
  for (const range of charsets.split(/\s+/).filter(Boolean)) {
    const [from, to = from] = range.split("-").map((hex) => parseInt(hex, 16));
    ranges.push([from, to]);
  }
  return (codePoint) => ranges.some(([from, to]) => codePoint >= from && codePoint <= to);
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  covered = installedCoverage();
  // One user per language, so the languages can sign in side by side.
  const fixture = loadFixture();
  const mail = JSON.parse(readFileSync(MAIL_FIXTURE, "utf8")) as Record<string, MailSpec>;
  for (const code of LANGUAGES) {
    // The server keeps preferences on the user; the fixture type leaves them out.
    const user = {
      password: "pass",
      realName: "Ann Example",
      prefs: {
        Language: `<Language>${code}</Language>`,
        AutoSelectMessage: "<AutoSelectMessage>YES</AutoSelectMessage>",
      },
      mail: mail.mira,
    };
    fixture.users[`user-${code}`] = user;
  }
  zenro = await startZenroServer({ fixture });
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/layout/"),
  ]));
  browser = await launchChromium();
  // The first load compiles the whole application. Done once here, before
  // eight pages ask for it side by side on a machine that may be busy.
  const warmUp = await browser.newContext();
  await warmUp.addInitScript(configureServer, zenro.url);
  const page = await warmUp.newPage();
  await page.goto(`${origin}/e2e/layout/index.html#/`, { timeout: 240000 });
  await page.waitForSelector("#login-form", { timeout: 240000 });
  await warmUp.close();
}, 300000);

function configureServer(serverUrl: string): void {
  (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
}

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

/** Characters on the page that no installed font has: they would show as boxes. */
async function missingGlyphs(page: Page): Promise<string[]> {
  const text = await page.evaluate(() => document.body.innerText);
  const chars = new Set([...text].filter((c) => /\S/u.test(c)));
  return [...chars].filter((c) => !covered(c.codePointAt(0)!));
}

/**
 * Visible buttons whose label does not fit inside them, or that stick out
 * sideways from a box that cuts them off.
 */
function clippedButtons(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const cutSideways = (el: HTMLElement): boolean => {
      const box = el.getBoundingClientRect();
      for (let up = el.parentElement; up; up = up.parentElement) {
        if (getComputedStyle(up).overflowX === "visible") continue;
        const clip = up.getBoundingClientRect();
        if (box.left < clip.left - 1 || box.right > clip.right + 1) return true;
      }
      return false;
    };
    return [...document.querySelectorAll<HTMLElement>("button, [data-nav]")]
      .filter((el) => el.offsetParent !== null && el.innerText.trim() !== "")
      .filter(
        (el) =>
          el.scrollWidth > el.clientWidth + 1 ||
          el.scrollHeight > el.clientHeight + 1 ||
          cutSideways(el),
      )
      .map((el) => el.innerText.trim());
  });
}

async function expectLegible(page: Page): Promise<void> {
  expect(await missingGlyphs(page)).toEqual([]);
  expect(await clippedButtons(page)).toEqual([]);
}

describe("the interface in each language", () => {
  it("the installed fonts cover the Thai, Sinhala and Arabic letters", () => {
    expect(["ก", "අ", "ع", "Я", "ß"].filter((c) => !covered(c.codePointAt(0)!))).toEqual([]);
    // An unassigned code point has no font: the check can fail.
    expect(covered(0x378)).toBe(false);
  });

  it.concurrent.each(LANGUAGES)(
    "%s: sign-in screen and the mail screen with a message open",
    async (code) => {
      const context = await browser.newContext({
        viewport: { width: 1280, height: 800 },
        locale: localeTags[code],
        colorScheme: "light",
      });
      await context.addInitScript(configureServer, zenro.url);
      const page = await context.newPage();
      try {
        // Eight pages load side by side: slow on a busy machine.
        page.setDefaultTimeout(60000);
        // The layout test's page: the application as it boots.
        await page.goto(`${origin}/e2e/layout/index.html#/`);
        await page.waitForSelector("#login-form");
        await expect(page.locator("html").getAttribute("lang")).resolves.toBe(code);
        await expect(page.locator("#login-submit").textContent()).resolves.not.toContain(
          english.login.signIn,
        );
        await page.screenshot({ path: `${SHOTS}${code}-signin.png` });
        await expectLegible(page);

        await page.fill("#login-user", `user-${code}`);
        await page.fill("#login-password", "pass");
        await page.click("#login-submit");
        await page.waitForSelector("[data-view=mail]");
        // The server's preference is what the client now keeps.
        await expect(page.evaluate(() => localStorage.getItem("norva-locale"))).resolves.toBe(code);
        // The chip shows its label for a few seconds once idle, then folds: either state is settled.
        await page.waitForFunction(
          () =>
            document.querySelector(".status-label")?.textContent ||
            document.querySelector(".status-chip.minimal"),
        );
        // The newest message opens by itself: the mail screen with a message read.
        await page.waitForSelector(".viewer-subject");
        await page.screenshot({ path: `${SHOTS}${code}-mail.png` });
        await expectLegible(page);

        const navMail = (await page.locator("[data-nav='/']").innerText()).trim();
        if (code === "de") expect(navMail).toBe(german.nav!.mail);
        else expect(navMail).not.toBe(english.nav.mail);

        const dir = await page.locator("html").getAttribute("dir");
        const sidebar = (await page.locator("aside").boundingBox())!;
        if (code === "ar") {
          expect(dir).toBe("rtl");
          expect(sidebar.x + sidebar.width).toBeCloseTo(1280, 0);
        } else {
          expect(dir).toBe("ltr");
          expect(sidebar.x).toBe(0);
        }
      } finally {
        await context.close();
      }
    },
    120000,
  );
});
