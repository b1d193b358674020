// @vitest-environment node
// The notifications panel in Chromium with the program's real native
// commands (the tray counter, the notification centre's item reader, the
// start-at-login facility, which the harness does not offer) and a real
// external IMAP account on a private Dovecot. Screenshots of each state under
// build/reports/screenshots/notifications/.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import type { NotifyPrefs } from "../src/notifications/prefs";

const SHOTS = new URL("../../build/reports/screenshots/notifications/", import.meta.url).pathname;
const PREFS_KEY = "norva-notify-prefs";
const NO_SHELL = "the window shell is not running";

// Records every call the page's bridge posts, and its answer: set before the
// harness's handler is put on the page, so the bridge binds the recorder.
const RECORDER = `(() => {
  const calls = [];
  Object.defineProperty(window, "notificationsCalls", { value: calls });
  let held;
  Object.defineProperty(globalThis, "webkit", {
    configurable: true,
    get: () => held,
    set(value) {
      const channel = value.messageHandlers.norva;
      const post = channel.postMessage;
      channel.postMessage = (message) => {
        const call = { command: message.cmd, args: message.args ? JSON.parse(message.args) : null };
        calls.push(call);
        return post(message).then(
          (text) => Object.assign(call, { ok: true, answer: text }) && text,
          (err) => {
            Object.assign(call, { ok: false, answer: err.message });
            throw err;
          },
        );
      };
      held = value;
    },
  });
})();`;

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let origin: string;

const shot = (name: string) => page.screenshot({ path: `${SHOTS}${name}.png`, fullPage: true });
const stored = () =>
  page.evaluate(
    (key) => JSON.parse(localStorage.getItem(key) ?? "null") as NotifyPrefs | null,
    PREFS_KEY,
  ) as Promise<NotifyPrefs>;
const calls = (command: string) =>
  page.evaluate((c) => window.notificationsCalls.filter((call) => call.command === c), command);
const row = (account: string, path: string) =>
  page.locator(`[data-folders="${account}"] [data-folder="${path}"]`);

async function openPanel(): Promise<void> {
  await page.goto(`${origin}/e2e/notifications/index.html`, { timeout: 180000 });
  await page.waitForSelector("body[data-ready]", { timeout: 180000 });
  await page.evaluate(() => localStorage.clear());
  await page.evaluate(() => window.notificationsPage.mount());
  await page.waitForSelector("[data-no-accounts], [data-account]:not([data-account=ovk])");
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  for (const box of ["Junk", "Entw&APw-rfe", "Projects", "Projects/Alpha"])
    await dovecot.createMailbox("ann", "ann-pass", box);
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  ({ vite, origin } = await startPageServer([vue(), tailwindcss()]));
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 900, height: 900 } });
  await context.addInitScript(RECORDER);
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/notifications/index.html`, { timeout: 180000 });
  await page.waitForSelector("body[data-ready]", { timeout: 180000 });
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await dovecot?.stop();
});

describe("the notifications panel", () => {
  it("saves the whole settings on each change and shows Saved. for a moment", async () => {
    await openPanel();
    await page.waitForSelector("[data-no-accounts]");
    await shot("panel");
    await page.click("[data-switch=sound]");
    await page.waitForSelector("[data-saved]");
    await shot("saved");
    expect(await stored()).toMatchObject({ enabled: true, sound: false, channels: { mail: true } });
    expect(Object.keys(await stored())).toHaveLength(18);
    await page.waitForSelector("[data-saved]", { state: "detached" });
    await page.fill("[data-quiet=quietFrom]", "22:00");
    await page.fill("[data-quiet=quietTo]", "07:00");
    await page.click("[data-channel=chat]");
    expect(await stored()).toMatchObject({
      sound: false,
      quietFrom: "22:00",
      quietTo: "07:00",
      channels: { mail: true, chat: false, calendar: true },
    });
  });

  it("shows the server folders by depth with their smart defaults, rules and resets", async () => {
    await openPanel();
    expect(
      await page
        .locator("[data-folders=ovk] [data-folder]")
        .evaluateAll((rows) =>
          rows.map((r) => [r.getAttribute("data-folder"), (r as HTMLElement).style.paddingLeft]),
        ),
    ).toEqual([
      ["INBOX", "0px"],
      ["INBOX/Reports", "16px"],
      ["Sent", "0px"],
      ["Junk", "0px"],
    ]);
    const junk = row("ovk", "Junk");
    expect(await junk.locator("input").isChecked()).toBe(false);
    expect(await junk.textContent()).toContain("default");
    expect(await row("ovk", "INBOX").locator("input").isChecked()).toBe(true);
    await junk.locator("input").check();
    await row("ovk", "INBOX/Reports").locator("input").uncheck();
    await shot("folder-rules");
    expect(await junk.locator("[data-default]").count()).toBe(0);
    expect((await stored()).accountFolderNotify).toEqual({
      ovk: { Junk: true, "INBOX/Reports": false },
    });
    await junk.locator("[data-reset-folder]").click();
    expect(await junk.locator("input").isChecked()).toBe(false);
    expect(await junk.locator("[data-default]").count()).toBe(1);
    await page.click("[data-account=ovk] [data-reset-account]");
    expect((await stored()).accountFolderNotify).toEqual({});
    expect(await row("ovk", "INBOX/Reports").locator("input").isChecked()).toBe(true);
  });

  it("asks before resetting everything", async () => {
    await openPanel();
    await page.click("[data-switch=enabled]");
    await page.click("[data-reset]");
    await page.waitForSelector("text=Reset all notification settings to defaults?");
    await shot("reset-confirm");
    await page.keyboard.press("Escape");
    expect((await stored()).enabled).toBe(false);
    await page.click("[data-reset]");
    await page.waitForSelector("text=Reset all notification settings to defaults?");
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      () => (JSON.parse(localStorage.getItem("norva-notify-prefs")!) as NotifyPrefs).enabled,
    );
    expect(await page.locator("[data-switch=enabled]").isChecked()).toBe(true);
  });

  it("puts the start-at-login switch back when the facility fails", async () => {
    await openPanel();
    await page.click("[data-switch=autostart]");
    await page.waitForFunction(() =>
      window.notificationsCalls.some(
        (c) => c.command === "plugin:autostart|enable" && c.ok === false,
      ),
    );
    await page.waitForFunction(
      () => !(document.querySelector("[data-switch=autostart]") as HTMLInputElement).checked,
    );
    expect(await stored()).toBeNull();
    await shot("autostart-failed");
  });

  it("sends a test notification: the tray counter, then the main window when the centre is away", async () => {
    await openPanel();
    await page.click("[data-test-notification]");
    await page.waitForSelector("text=Sent — minimize to see");
    await shot("test-sent");
    await page.waitForFunction(() =>
      window.notificationsCalls.some((c) => c.command === "window_pop"),
    );
    expect(await calls("tray_set_unread_count")).toEqual([
      { command: "tray_set_unread_count", args: { count: 1 }, ok: true, answer: "null" },
    ]);
    const [push] = await calls("notify_center_push");
    expect(push).toMatchObject({ ok: false, answer: NO_SHELL });
    expect(push.args).toMatchObject({
      item: {
        title: "norva-all",
        body: "Test notification — norva-all",
        meta: "OVK · __notify-test__",
      },
    });
    expect((await calls("window_pop"))[0]).toMatchObject({ args: { mode: "attention" }, ok: true });
    await page.click("[data-clear-unread]");
    await page.waitForFunction(() =>
      window.notificationsCalls.some(
        (c) =>
          c.command === "tray_set_unread_count" &&
          (c.args as { count: number }).count === 0 &&
          c.ok,
      ),
    );
    await page.waitForSelector("text=Test notification");
  });

  it("loads an external account's folders once, with their switches", async () => {
    await page.evaluate(
      (port) =>
        window.notificationsPage.addAccount({
          name: "Ann at home",
          email: "ann@example.test",
          imap_host: "localhost",
          imap_port: port,
          username: "ann",
          password: "ann-pass",
        }),
      dovecot.port,
    );
    await openPanel();
    const account = page.locator("[data-account]:not([data-account=ovk])");
    const id = (await account.getAttribute("data-account"))!;
    await account.locator("[data-show-folders]").click();
    await page.waitForSelector(`[data-folders="${id}"] [data-folder="Junk"]`);
    const names = await page.locator(`[data-folders="${id}"] [data-folder]`).allTextContents();
    expect(names.map((n) => n.trim())).toEqual(
      expect.arrayContaining([
        "INBOXdefault",
        "Entwürfedefault",
        "Alphadefault",
        "JunkJunkdefault",
      ]),
    );
    expect(await row(id, "Junk").locator("input").isChecked()).toBe(false);
    expect(await row(id, "INBOX").locator("input").isChecked()).toBe(true);
    await row(id, "Projects/Alpha").locator("input").uncheck();
    await account.locator("input[data-switch=accountMail]").uncheck();
    await shot("imap-folders");
    await account.locator("[data-show-folders]").click();
    await account.locator("[data-show-folders]").click();
    await page.waitForSelector(`[data-folders="${id}"]`);
    expect(await calls("imap_list_mailboxes")).toHaveLength(1);
    expect(await stored()).toMatchObject({
      accountMail: { [id]: false },
      accountFolderNotify: { [id]: { "Projects/Alpha": false } },
    });
    await account.locator("[data-reset-account]").click();
    expect((await stored()).accountFolderNotify).toEqual({});
  });
});

describe("the native notification centre", () => {
  it("reads every kind of item the policy builds", async () => {
    const items = await page.evaluate(() => window.notificationsPage.items());
    expect(items.map((i) => i.id)).toEqual([
      "flash::imap::acc-1::INBOX::42",
      "rollup::imap::acc-1::INBOX",
      `cal::u1::${Date.UTC(2026, 11, 17, 10)}`,
    ]);
    for (const item of items)
      expect(await page.evaluate((i) => window.notificationsPage.push(i), item)).toBe(NO_SHELL);
    await page.evaluate(() =>
      window.notificationsPage.cleaning({
        accountId: "acc-1",
        jobId: "job-123456789",
        jobName: "",
        sourceMailbox: "INBOX",
        destMailbox: "Archive/2026",
        matched: 2,
        moved: 2,
      }),
    );
    const cleaning = (await calls("notify_center_push")).at(-1)!;
    expect(cleaning).toMatchObject({
      ok: false,
      answer: NO_SHELL,
      args: { item: { title: "🧹 Job job-1234" } },
    });
    // A malformed item is refused by the reader, not by the missing window.
    const refused = await page.evaluate(() =>
      window.notificationsPage.push({ id: "x", kind: "mail", persistent: "yes" }),
    );
    expect(refused).toMatch(/^invalid args `item` for command `notify_center_push`/);
  });
});
