// @vitest-environment node
// The external accounts' store in Chromium through the program's real native
// commands, against a private Dovecot: the account's mailbox opened, a message
// delivered by another client shown after the bridge's "new_mail" event with
// its notification pushed, the seen UIDs kept in the program's cache file,
// and a connection lost and restored. New mail is reported by the account's
// own IDLE watcher through the program's forwarder; the mailbox's first report
// and the connection notices are sent in the forwarder's form.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

const SHOTS = new URL("../../build/reports/screenshots/imapStore/", import.meta.url).pathname;

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let accountId: string;

declare global {
  interface Window {
    notifyCalls: Array<[string, unknown]>;
  }
}

const message = (subject: string, from: string, date: string) =>
  [
    `From: ${from}`,
    "To: Ann <ann@example.test>",
    `Subject: ${subject}`,
    `Date: ${date}`,
    "Content-Type: text/plain; charset=utf-8",
    "",
    "Body of " + subject,
    "",
  ].join("\r\n");

// Records the page's notification-centre calls on their way to the native
// side: the harness has no notification window, so the commands fail there.
const RECORD_NOTIFY_CALLS = `(() => {
  window.notifyCalls = [];
  let held;
  Object.defineProperty(globalThis, "webkit", {
    configurable: true,
    get: () => held,
    set(value) {
      const channel = value.messageHandlers.norva;
      const post = channel.postMessage;
      channel.postMessage = (m) => {
        if (String(m.cmd).startsWith("notify_center_"))
          window.notifyCalls.push([m.cmd, typeof m.args === "string" ? JSON.parse(m.args) : m.args]);
        return post(m);
      };
      held = value;
    },
  });
})();`;

const shot = (name: string) => page.screenshot({ path: SHOTS + name + ".png" });
const rows = () => page.locator("li").allTextContents();
const emit = (event: Record<string, unknown>) =>
  harness.emit("imap_event", JSON.stringify({ account_id: accountId, ...event }));
const notifyCalls = () => page.evaluate(() => window.notifyCalls);

beforeAll(async () => {
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  await dovecot.append("ann", "ann-pass", "INBOX", [
    message("Lunch on Friday", "Bob <bob@example.test>", "Tue, 01 Dec 2026 10:00:00 +0100"),
    message("Weekly notes", "Carol <carol@example.test>", "Thu, 03 Dec 2026 08:00:00 +0100"),
  ]);
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 720, height: 360 } });
  await context.addInitScript(RECORD_NOTIFY_CALLS);
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/imapStore/index.html`);
  await page.waitForFunction(() => window.norvaImapStore !== undefined);
  accountId = await page.evaluate(
    (port) =>
      window.norvaImap.addAccount({
        name: "Ann at the test server",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: port,
        username: "ann",
        password: "ann-pass",
      }),
    dovecot.port,
  );
  await page.evaluate(() => window.norvaImapStore.init());
}, 120000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await dovecot?.stop();
}, 30000);

describe("external accounts' store in Chromium against Dovecot", { timeout: 60000 }, () => {
  it("opens the account's inbox with Dovecot's messages, newest first", async () => {
    const store = await page.evaluate(() => ({
      accounts: window.norvaImapStore.accounts.map((a) => a.id),
      bridgeOnline: window.norvaImapStore.bridgeOnline,
    }));
    expect(store).toEqual({ accounts: [accountId], bridgeOnline: true });
    await page.evaluate((id) => window.norvaImapStore.selectAccount(id), accountId);
    expect(await rows()).toEqual([
      "Carol <carol@example.test>: Weekly notes",
      "Bob <bob@example.test>: Lunch on Friday",
    ]);
    expect(await page.locator("h1").textContent()).toBe("Ann at the test server — INBOX");
    await shot("inbox-opened");
  });

  it("shows mail another client delivered after new_mail and pushes its notification", async () => {
    // The watcher's first report of the mailbox becomes the baseline.
    await emit({ type: "mailbox_changed", mailbox: "INBOX", count: 0 });
    await page.waitForFunction(() => !window.norvaImapStore.loading);
    await dovecot.append("ann", "ann-pass", "INBOX", [
      message("Delivered elsewhere", "Dora <dora@example.test>", "Fri, 04 Dec 2026 09:00:00 +0100"),
    ]);
    // Dovecot's IDLE report of the delivery reaches the page as "new_mail".
    await page.waitForFunction(() => document.querySelectorAll("li").length === 3, null, {
      timeout: 30000,
    });
    expect((await rows())[0]).toBe("Dora <dora@example.test>: Delivered elsewhere");
    await expect.poll(notifyCalls).toEqual([
      [
        "notify_center_push",
        {
          item: expect.objectContaining({
            kind: "mail",
            title: "Dora",
            body: "Delivered elsewhere",
            meta: "Ann at the test server · INBOX",
          }),
        },
      ],
    ]);
    await shot("new-mail-shown");
    // The baseline reaches the program's cache file half a second later.
    const file = join(harness.home, "data", "norva", "Cache", "__imap_seen_uids___cache.json");
    await expect
      .poll(() => {
        try {
          return JSON.parse(readFileSync(file, "utf8")) as Record<string, string[]>;
        } catch {
          return null;
        }
      })
      .toEqual({ [`${accountId}\0INBOX`]: ["1", "2", "3"] });
  });

  it("replaces a lost-connection notice by the reconnected one", async () => {
    await page.evaluate(() => (window.notifyCalls = []));
    const state = (healthy: boolean, reason: string) =>
      emit({ type: "connection_state", mailbox: "INBOX", healthy, reason });
    const ids = async () =>
      (await notifyCalls()).map(([cmd, args]) => {
        const a = args as { id?: string; item?: { id: string } };
        return [cmd, a.id ?? a.item?.id];
      });
    const lost = `connection::imap::${accountId}::lost`;
    const back = `connection::imap::${accountId}::reconnected`;
    await state(true, "idle connected");
    await state(false, "IMAP connect: refused");
    await expect.poll(ids).toHaveLength(2);
    await state(false, "IMAP connect: refused");
    await state(true, "idle connected");
    await expect.poll(ids).toEqual([
      ["notify_center_dismiss", back],
      ["notify_center_push", lost],
      ["notify_center_dismiss", lost],
      ["notify_center_push", back],
    ]);
    const [, lostPush] = (await notifyCalls())[1] as [string, { item: Record<string, unknown> }];
    expect(lostPush.item).toMatchObject({
      title: "Ann at the test server disconnected",
      body: "Reconnecting… (IMAP connect: refused)",
      persistent: true,
    });
  });
});
