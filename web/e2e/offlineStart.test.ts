// @vitest-environment node
// The program started without its server, in Chromium over the program's real
// native commands (testing/native-harness, with the desktop's keyring holding
// the saved password) against the ZENRO test server: which starts open from
// the offline store, what they show, and the sign-in once the server is back.
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { shellAssets } from "../shellAssets";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/offlineStart/", import.meta.url).pathname;
const OFFLINE_BOOT = "[offline] boot: opened offline for ann";

let zenro: Awaited<ReturnType<typeof startZenroServer>> | null = null;
let port: number;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let origin: string;

// Of the last days: the cache keeps the sync time frame's messages (three months by default).
const raw = (n: number) =>
  `From: Bob <bob@example.test>\r\nTo: ann@example.test\r\nSubject: Offline ${n}\r\n` +
  `Date: ${new Date(Date.now() - (4 - n) * 86_400_000).toUTCString()}\r\n\r\n` +
  `Body of message ${n}, kept for the road.\r\n`;

async function startServer(): Promise<void> {
  zenro = await startZenroServer({ port: port ?? 0 });
  port = zenro.port;
  zenro.mail.load("ann", {
    folders: [
      { path: "INBOX", messages: [1, 2, 3].map((n) => ({ raw: raw(n) })) },
      "Sent",
      "Trash",
    ],
  });
}

async function stopServer(): Promise<void> {
  await zenro?.close();
  zenro = null;
}

const shot = (page: Page, name: string) => page.screenshot({ path: SHOTS + name + ".png" });

/** A new tab of the application; its console lines are collected. */
async function openApp(hash = ""): Promise<{ page: Page; logs: string[] }> {
  const page = await context.newPage();
  page.setDefaultTimeout(90000);
  const logs: string[] = [];
  page.on("console", (message) => logs.push(message.text()));
  await page.goto(`${origin}/index.html${hash}`);
  return { page, logs };
}

const offlineMode = (page: Page) =>
  page.evaluate(() => window.__NORVA_OFFLINE_GATE__?.offlineMode ?? null);

/** Waits until the page has either opened offline or shown one of the normal start's screens. */
async function settledStart(page: Page): Promise<void> {
  await page.waitForSelector("#login-form, [data-view=mail]");
}

const native = <T>(page: Page, command: string, args: Record<string, unknown> = {}) =>
  page.evaluate(([c, a]) => window.__norvaIpc!.invoke(c, a), [
    command,
    args,
  ] as const) as Promise<T>;

/** The text of the desktop cache's file for INBOX, "" while there is none. */
function inboxFile(): string {
  const walk = (dir: string): string => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        const found = walk(path);
        if (found) return found;
      } else if (dir.endsWith("_folders") && entry.name === "INBOX.json") {
        return readFileSync(path, "utf8");
      }
    }
    return "";
  };
  return walk(harness.home);
}

async function until(check: () => boolean | Promise<boolean>, what: string, ms = 90000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Waits for a text in the page or any of its frames (the message body has one of its own). */
async function shows(page: Page, text: string): Promise<void> {
  await until(async () => {
    for (const frame of page.frames()) {
      if ((await frame.content().catch(() => "")).includes(text)) return true;
    }
    return false;
  }, text);
}

/** The online use that leaves the snapshots, the cache and a stored body behind. */
async function workOnline(): Promise<void> {
  const { page, logs } = await openApp("#/login");
  await page.waitForSelector("#login-form", { timeout: 180000 });
  await page.evaluate(() => {
    localStorage.setItem(
      "norva-offline-config",
      JSON.stringify({ enabled: true, writesEnabled: true, verboseLog: true }),
    );
  });
  await page.reload();
  await page.fill("#login-user", "ann");
  await page.fill("#login-password", "ann-pass");
  await page.click("#login-submit");
  await page.waitForSelector("[data-view=mail] [data-uid]");
  await page.click("[data-uid='1']");
  await shows(page, "Body of message 1");
  await until(
    () =>
      native<boolean>(page, "offline_body_has", {
        accountId: "__ovk__",
        folder: "INBOX",
        uid: "1",
      }),
    "the body of message 1 in the store",
  );
  await until(
    () =>
      page.evaluate(() =>
        (localStorage.getItem("norva-offline-mailboxes-ann") ?? "").includes("INBOX"),
      ),
    "the mailbox snapshot",
  );
  // The new installation's folder reset has run and spared the folder the session synced.
  await until(() => logs.some((l) => l.includes("one-shot syncID reset")), "the folder reset");
  // The folder's sync left its list in the desktop cache's file for INBOX.
  await until(
    () => [1, 2, 3].every((n) => inboxFile().includes(`Offline ${n}`)),
    "the desktop cache's file for INBOX",
  );
  await page.close();
}

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  await startServer();
  ({ vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    shellAssets(),
    engineFilesPlugin("/"),
  ]));
  browser = await launchChromium();
  harness = await startNativeHarness({ desktop: true });
  context = await browser.newContext({ viewport: { width: 1440, height: 800 }, locale: "en-US" });
  await harness.installInto(context);
  await context.addInitScript((serverUrl) => {
    (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
  }, zenro!.url);
  await workOnline();
}, 300000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await stopServer();
}, 30000);

describe("starting without the server", { timeout: 180000 }, () => {
  it("starts normally when the server's root answers 503", async () => {
    zenro!.switches.rootStatus = 503;
    const { page, logs } = await openApp();
    try {
      await settledStart(page);
      expect(await offlineMode(page)).toBe(false);
      expect(logs).not.toContain(OFFLINE_BOOT);
    } finally {
      zenro!.switches.rootStatus = null;
      await page.close();
    }
  });

  it.each([
    ["a server that does not answer within 2 s", { hangMs: 30000 }],
    ["the simulated-offline switch", { simulate: true }],
  ])("opens offline with %s", async (_name, how) => {
    const { page: setup } = await openApp("#/login");
    if ("simulate" in how) await native(setup, "set_simulate_offline", { enabled: true });
    else zenro!.switches.hangMs = how.hangMs;
    await setup.close();
    const { page, logs } = await openApp();
    try {
      await page.waitForSelector("[data-view=mail] [data-uid]");
      expect(logs).toContain(OFFLINE_BOOT);
      expect(await offlineMode(page)).toBe(true);
    } finally {
      if ("simulate" in how) await native(page, "set_simulate_offline", { enabled: false });
      zenro!.switches.hangMs = 0;
      await page.close();
    }
  });

  it("without a stored user shows the sign-in screen", async () => {
    await stopServer();
    const { page: setup } = await openApp("#/login");
    const user = await setup.evaluate(() => {
      const name = localStorage.getItem("norva-offline-last-user");
      localStorage.removeItem("norva-offline-last-user");
      return name;
    });
    await setup.close();
    const { page, logs } = await openApp();
    try {
      await page.waitForSelector("#login-form");
      expect(await offlineMode(page)).toBe(false);
      expect(logs).not.toContain(OFFLINE_BOOT);
      await shot(page, "no-user");
    } finally {
      await page.evaluate((name) => localStorage.setItem("norva-offline-last-user", name!), user);
      await page.close();
    }
  });

  it("opens the last folder with its cached mail and stored body, and signs in once the server is back", async () => {
    await stopServer();
    const { page, logs } = await openApp();
    try {
      await page.waitForSelector("[data-view=mail] [data-uid='3']");
      expect(new URL(page.url()).hash).toBe("#/");
      expect(logs).toContain(OFFLINE_BOOT);
      expect(await offlineMode(page)).toBe(true);
      expect(logs.some((l) => l.includes("gate transition online → offline (cold-start"))).toBe(
        true,
      );
      expect(await page.locator("[data-uid]").count()).toBe(3);
      await shot(page, "offline-start");

      await page.click("[data-uid='1']");
      await shows(page, "Body of message 1");
      await shot(page, "offline-reading");
      // Never opened online, so unread in the cache whenever the session quit: reading it
      // offline journals the read mark.
      await page.click("[data-uid='3']");
      await until(
        async () =>
          JSON.stringify(await native(page, "offline_outbox_all", { limit: 50 })).includes(
            "INBOX:3",
          ),
        "the read mark of message 3 in the outbox",
      );

      // A change made while offline waits in the outbox.
      await native(page, "offline_outbox_enqueue", {
        accountId: "__ovk__",
        kind: "flag",
        target: "INBOX:2",
        argsJson: JSON.stringify({ folder: "INBOX", uid: "2", flagged: true }),
        baseTs: null,
      });

      await startServer();
      await until(
        async () => (await offlineMode(page)) === false,
        "the sign-in after the return",
        120000,
      );
      await until(
        () => logs.some((l) => /gate transition \w+ → online/.test(l)),
        "the gate online",
      );
      const flagsOf = (uid: number): string[] =>
        zenro!.mail
          .account("ann")
          .folders.get("INBOX")!
          .messages.find((m: { uid: number }) => m.uid === uid)!.flags;
      // The queued flag and the read mark the offline reading journaled.
      await until(
        () => flagsOf(2).includes("Flagged") && flagsOf(3).includes("Seen"),
        "the outbox drained",
      );
      await page.waitForSelector("[data-view=mail] [data-uid='3']");
      await shot(page, "reconnected");
      expect(logs.join("\n")).not.toContain("ann-pass");
    } finally {
      await page.close();
    }
  });
});
