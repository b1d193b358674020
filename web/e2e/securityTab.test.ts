// @vitest-environment node
// The password form and the "securemail" tab alone in Chromium against the
// test server: the password checks, the one-time-code set-up with its QR
// picture and secret, enforcement, removal, the set-up cleared when left
// unverified, the recovery address, and the S/MIME certificate with its key.
// Screenshots of each state under build/reports/screenshots/securityTab/.
import { createHmac } from "node:crypto";
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { parseXml } from "../../testing/zenro-server/xml.mjs";

const SHOTS = new URL("../../build/reports/screenshots/securityTab/", import.meta.url).pathname;
const RAW_SECRET = "12345678901234567890";

type Ann = {
  password: string;
  changePassword?: boolean;
  prefs?: Record<string, string>;
  x2authEnforced?: boolean;
  smimeCert?: { pfx: string };
  smimePassword?: string;
};

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let origin: string;

const ann = () => zenro.users.get("ann") as unknown as Ann;
const shot = (name: string) => page.screenshot({ path: `${SHOTS}${name}.png`, fullPage: true });
const sent = (op: string) =>
  zenro
    .syncBodies()
    .flatMap((body) => parseXml(body).children)
    .filter((item) => item.tag === op);
const message = (area: string) =>
  page
    .locator(`[data-message=${area}]`)
    .textContent()
    .then((t) => t?.trim());

/** The current six-digit code of the raw secret (RFC 6238, SHA-1). */
function currentCode(): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(Date.now() / 30000)));
  const mac = createHmac("sha1", Buffer.from(RAW_SECRET)).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, "0");
}

function seed(prefs: Record<string, string> = {}): void {
  zenro.resetSwitches();
  zenro.switches.totpRawSecret = RAW_SECRET;
  Object.assign(ann(), { password: "ann-pass", changePassword: undefined, prefs });
  ann().x2authEnforced = false;
  delete ann().smimeCert;
  delete ann().smimePassword;
  zenro.requests.length = 0;
}

async function open(view: "password" | "securemail"): Promise<void> {
  await page.evaluate(([url, which]) => window.securityTab.open(url, "ann", "ann-pass", which), [
    zenro.url,
    view,
  ] as const);
  await page.waitForSelector(`[data-tab=${view}]`);
  if (view === "securemail")
    await page.waitForSelector("[data-section=two-factor] [data-state], [data-cert]");
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  zenro = await startZenroServer();
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/securityTab/"),
  ]));
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 900, height: 900 },
    locale: "en-US",
    acceptDownloads: true,
  });
  page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.accept());
  // The first load compiles the page in Vite: slow on a busy machine.
  page.setDefaultTimeout(180_000);
  await page.goto(`${origin}/e2e/securityTab/index.html`);
  await page.waitForSelector("body[data-ready]");
  page.setDefaultTimeout(20_000);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await zenro?.close();
});

describe("the password form in Chromium", () => {
  it("checks in order, shows the server's text, and clears the form on success", async () => {
    seed();
    await open("password");
    const fill = async (current: string, next: string, confirm: string) => {
      await page.fill("[data-field=current]", current);
      await page.fill("[data-field=new]", next);
      await page.fill("[data-field=confirm]", confirm);
      await page.click("[data-action=change-password]");
    };
    const cases: Array<[string, string, string, string]> = [
      ["", "", "", "Current password is required"],
      ["ann-pass", "", "", "New password is required"],
      ["ann-pass", "abcd", "abce", "Passwords do not match"],
      ["ann-pass", "abc", "abc", "Password must be at least 4 characters"],
    ];
    for (const [current, next, confirm, text] of cases) {
      await fill(current, next, confirm);
      await expect.poll(() => message("password")).toBe(text);
    }
    expect(sent("passwordModify")).toHaveLength(0);
    await shot("password-check");

    await fill("wrong", "new-pass", "new-pass");
    await expect.poll(() => message("password")).toBe("Incorrect current password");
    await fill("ann-pass", "new-pass", "new-pass");
    await expect.poll(() => message("password")).toBe("Password changed successfully");
    expect(ann().password).toBe("new-pass");
    const values = await page
      .locator("input[type=password]")
      .evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value));
    expect(values).toEqual(["", "", ""]);
    await shot("password-changed");
  });
});

describe("the one-time code in Chromium", () => {
  it("sets up with the QR picture and secret, refuses a wrong code, activates with the right one", async () => {
    seed();
    await open("securemail");
    expect(await page.locator("[data-switch=enforce]").isDisabled()).toBe(true);
    await page.click("[data-action=setup-totp]");
    await page.waitForSelector("img[data-qr]");
    expect(await page.locator("[data-secret]").textContent()).toContain(
      "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
    );
    const qrWidth = await page
      .locator("img[data-qr]")
      .evaluate((img) => (img as HTMLImageElement).naturalWidth);
    expect(qrWidth).toBeGreaterThan(0);
    const wrong = String((Number(currentCode()) + 500_000) % 1_000_000).padStart(6, "0");
    await page.fill("[data-field=totp-code]", wrong);
    await page.click("[data-action=verify-totp]");
    await expect.poll(() => message("two-factor")).toBe("Invalid code. Please try again.");
    await shot("totp-setup");

    await page.fill("[data-field=totp-code]", currentCode());
    await page.press("[data-field=totp-code]", "Enter");
    await expect.poll(() => message("two-factor")).toBe("TOTP has been set up successfully.");
    await page.waitForSelector("[data-state=active]");
    await shot("totp-active");
  });

  it("enforces with a current code; clearing switches enforcement off first and stops when that fails", async () => {
    seed();
    await open("securemail");
    await page.click("[data-action=setup-totp]");
    await page.fill("[data-field=totp-code]", currentCode());
    await page.click("[data-action=verify-totp]");
    await page.waitForSelector("[data-state=active]");

    await page.click("[data-switch=enforce]");
    await page.fill("[data-field=enforce-code]", currentCode());
    await page.click("[data-action=enable-enforcement]");
    await expect.poll(() => message("two-factor")).toBe("TOTP enforcement enabled.");
    expect(ann().x2authEnforced).toBe(true);
    await shot("totp-enforced");

    zenro.switches.taskPrograms = [];
    await page.click("[data-action=clear-totp]");
    await expect.poll(() => message("two-factor")).toBe("Failed to change TOTP enforcement.");
    expect(ann().prefs?.TOTP).not.toBe("<TOTP/>");
    expect(await page.locator("[data-state=active]").count()).toBe(1);

    zenro.switches.taskPrograms = ["accessrights"];
    await page.click("[data-action=clear-totp]");
    await expect.poll(() => message("two-factor")).toBe("TOTP has been removed from your account.");
    expect(ann().x2authEnforced).toBe(false);
    expect(ann().prefs?.TOTP).toBe("<TOTP/>");
    await page.waitForSelector("[data-state=inactive]");
  });

  it("reopens an active set-up with its picture and switches enforcement off", async () => {
    seed({ TOTP: `<TOTP>${btoa(RAW_SECRET)}</TOTP>` });
    ann().x2authEnforced = true;
    await open("securemail");
    await page.waitForSelector("[data-state=active] img");
    expect(await page.locator("[data-switch=enforce]").isChecked()).toBe(true);
    await page.click("[data-switch=enforce]");
    await expect.poll(() => message("two-factor")).toBe("TOTP enforcement disabled.");
    expect(ann().x2authEnforced).toBe(false);
    // Switching on again needs a valid code.
    await page.click("[data-switch=enforce]");
    await page.fill("[data-field=enforce-code]", "12345");
    expect(await page.locator("[data-action=enable-enforcement]").isDisabled()).toBe(true);
    const wrong = String((Number(currentCode()) + 500_000) % 1_000_000).padStart(6, "0");
    await page.fill("[data-field=enforce-code]", wrong);
    await page.click("[data-action=enable-enforcement]");
    await expect.poll(() => message("two-factor")).toBe("Invalid code. Please try again.");
    expect(ann().x2authEnforced).toBe(false);
  });

  it.each(["cancel", "leave", "sign out"] as const)(
    "clears a set-up left unverified (%s)",
    async (how) => {
      seed();
      await open("securemail");
      await page.click("[data-action=setup-totp]");
      await page.waitForSelector("img[data-qr]");
      expect(ann().prefs?.TOTP).toMatch(/<TOTP>.+<\/TOTP>/);
      if (how === "cancel") await page.click("[data-action=cancel-totp]");
      else if (how === "leave") await page.evaluate(() => window.securityTab.close());
      else await page.evaluate(() => window.securityTab.signOut());
      await expect.poll(() => ann().prefs?.TOTP).toBe("<TOTP/>");
      if (how === "cancel") await page.waitForSelector("[data-state=inactive]");
    },
  );

  it("saves the recovery address only with the current password", async () => {
    seed({ RecoverPassword: "<RecoverPassword>old@backup.test</RecoverPassword>" });
    await open("securemail");
    await expect
      .poll(() => page.locator("[data-field=recovery-email]").inputValue())
      .toBe("old@backup.test");
    expect(await page.locator("[data-field=recovery-password]").count()).toBe(0);
    await page.fill("[data-field=recovery-email]", "new@backup.test");
    await page.click("[data-action=save-recovery]");
    await expect
      .poll(() => message("two-factor"))
      .toBe("Enter your current password to save the recovery email.");
    await page.fill("[data-field=recovery-password]", "wrong");
    await page.click("[data-action=save-recovery]");
    await expect.poll(() => message("two-factor")).toBe("Failed to save recovery email.");
    await page.fill("[data-field=recovery-password]", "ann-pass");
    await page.click("[data-action=save-recovery]");
    await expect.poll(() => message("two-factor")).toBe("Recovery email saved.");
    expect(ann().prefs?.RecoverPassword).toBe("<RecoverPassword>new@backup.test</RecoverPassword>");
    expect(await page.locator("[data-field=recovery-password]").count()).toBe(0);
  });
});

describe("S/MIME in Chromium", () => {
  it("generates, locks, unlocks, changes the storage password, exports and imports", async () => {
    seed();
    await open("securemail");
    await page.waitForSelector("[data-cert=none]");
    expect(await page.locator("[data-cert=none]").textContent()).toBe("No certificate installed.");

    const pref = (name: string) => page.evaluate((n) => window.securityTab.pref(n), name);
    await page.click("[data-switch=sign]");
    await page.click("[data-switch=encrypt]");
    await page.click("[data-switch=encrypt]");
    expect([await pref("SendMailSigned"), await pref("SendMailEncrypted")]).toEqual(["YES", "NO"]);

    await page.fill("[data-field=generate-password]", "store-pass");
    await page.fill("[data-field=generate-confirm]", "store-pas");
    expect(await page.locator("[data-action=generate]").isDisabled()).toBe(true);
    await page.locator("[data-action=generate]").click({ force: true });
    expect(sent("SMIMESet")).toHaveLength(0);
    await page.fill("[data-field=generate-confirm]", "store-pass");
    await page.click("[data-action=generate]");
    await expect
      .poll(() => message("smime"))
      .toBe("Certificate generated and private key unlocked.");
    expect(await page.locator("[data-status]").textContent()).toContain(
      "Ready — private key unlocked. You can sign and decrypt emails.",
    );
    expect(await page.locator("[data-cert=subject]").textContent()).toBe(
      "CN=Ann Example, E=ann@example.test",
    );
    await shot("smime-ready");

    await page.click("[data-action=lock]");
    await expect.poll(() => message("smime")).toBe("Private key locked.");
    expect(await page.locator("[data-status]").textContent()).toContain("Locked — enter your");
    expect(await page.locator("[data-action=change-storage-password]").isDisabled()).toBe(true);
    await page.fill("[data-field=unlock-password]", "wrong");
    await page.click("[data-action=unlock]");
    await expect
      .poll(() => message("smime"))
      .toBe("Failed to unlock private key. Check your password.");
    await shot("smime-locked");
    await page.fill("[data-field=unlock-password]", "store-pass");
    await page.click("[data-action=unlock]");
    await expect.poll(() => message("smime")).toBe("Private key unlocked for this session.");

    await page.fill("[data-field=storage-password]", "store-2");
    await page.fill("[data-field=storage-confirm]", "store-2");
    await page.click("[data-action=change-storage-password]");
    await expect.poll(() => message("smime")).toBe("Storage password changed.");
    expect(ann().smimePassword).toBe("store-2");

    await page.fill("[data-field=export-password]", "exp-pass");
    await page.fill("[data-field=export-confirm]", "exp-pass");
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.click("[data-action=export]"),
    ]);
    expect(download.suggestedFilename()).toBe("CertAndKey.pfx");
    expect(download.url()).toMatch(/\/Session\/[^/]+\/CertAndKey\.pfx\?PFXPassword=exp-pass$/);
    await expect.poll(() => message("smime")).toBe("Certificate export started.");

    const bytes = Buffer.from([0x30, 0x82, 0x02, 0x10, 0xff, 0x00, 0x80, 0x41]);
    await page.setInputFiles("[data-field=pfx-file]", {
      name: "me.p12",
      mimeType: "application/x-pkcs12",
      buffer: bytes,
    });
    await page.fill("[data-field=pfx-password]", "wrong");
    await page.fill("[data-field=import-storage-password]", "store-3");
    await page.click("[data-action=import]");
    await expect
      .poll(() => message("smime"))
      .toBe("Failed to import certificate. Check the file and password.");
    await page.fill("[data-field=pfx-password]", "pfx-pass");
    await page.click("[data-action=import]");
    await expect.poll(() => message("smime")).toBe("Certificate imported successfully.");
    expect(ann().smimeCert?.pfx).toBe(bytes.toString("base64"));
    expect(await page.locator("[data-cert=issuer]").textContent()).toBe(
      "CN=Imported CA, O=Example Ltd",
    );
    const types = await page
      .locator("[data-section=smime] input:not([type=checkbox]):not([type=file])")
      .evaluateAll((els) => els.map((el) => (el as HTMLInputElement).type));
    expect(new Set(types)).toEqual(new Set(["password"]));
    await shot("smime-imported");
  });
});
