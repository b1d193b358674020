// @vitest-environment node
// The outbox and its replay in Chromium, over the program's real native
// outbox (testing/native-harness) and against the ZENRO test server: the
// order of replayed requests, what each kind sends, the entries a crash left
// half-sent, and what coalescing deletes from the store.
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { parseXml, type XmlElement } from "../../testing/zenro-server/xml.mjs";

const INTERRUPTED =
  "interrupted: the program ended while this change was being sent; retry or delete it";

let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let origin: string;
let page: Page;
let crashedId: number;

const raw = (subject: string) =>
  `From: bob@example.test\r\nTo: ann@example.test\r\nSubject: ${subject}\r\n\r\n${subject}\r\n`;

async function openPage(context: BrowserContext): Promise<Page> {
  const p = await context.newPage();
  await p.goto(`${origin}/e2e/offline/index.html`);
  await p.waitForFunction(() => window.norvaOffline !== undefined, undefined, { timeout: 180000 });
  return p;
}

/** The request items the server received, mail and preference ones only. */
const received = (): XmlElement[] =>
  zenro
    .syncBodies()
    .flatMap((body: string) => parseXml(body).children)
    .filter((i: XmlElement) => /^(message|prefs)/.test(i.tag) && i.tag !== "prefsRead");
const described = (i: XmlElement) =>
  [
    i.tag,
    i.attrs.flags ?? i.attrs.targetMailbox ?? "",
    i.attrs.mode ?? "",
    i.children
      .filter((c) => c.tag === "UID")
      .map((c) => c.text)
      .join(","),
  ].join(" ");

const flagsOf = (path: string, uid: number) =>
  zenro.mail
    .account("ann")
    .folders.get(path)!
    .messages.find((m: { uid: number }) => m.uid === uid)!.flags;

const entries = () =>
  page.evaluate(() =>
    window.norvaOffline.native.invoke<Array<Record<string, unknown>>>("offline_outbox_all", {
      limit: -1,
    }),
  );

/**
 * A first run of the program leaves an entry in flight in ann's outbox; the
 * next run (the harness the tests use) finds the file as it was left.
 */
async function leaveEntryInFlight(targetRoot: string): Promise<void> {
  const first = await startNativeHarness();
  const context = await browser.newContext();
  try {
    await first.installInto(context);
    const p = await openPage(context);
    const root = await p.evaluate(async () => {
      const { invoke } = window.norvaOffline.native;
      await invoke("offline_set_current_user", { username: "ann" });
      const id = await invoke<number>("offline_outbox_enqueue", {
        accountId: "__ovk__",
        kind: "flag",
        target: "INBOX:2",
        argsJson: JSON.stringify({ folder: "INBOX", uid: "2", flagged: true }),
        baseTs: null,
      });
      await invoke("offline_outbox_mark_inflight", { id });
      return invoke<string>("offline_root_path");
    });
    const from = join(root, "users", "ann");
    const to = join(targetRoot, "users", "ann");
    mkdirSync(to, { recursive: true });
    for (const file of ["outbox.db", "outbox.db-wal"]) {
      if (existsSync(join(from, file))) copyFileSync(join(from, file), join(to, file));
    }
  } finally {
    await context.close();
    await first.stop();
  }
}

beforeAll(async () => {
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      { path: "INBOX", messages: [1, 2, 3, 4, 5].map((n) => ({ raw: raw(`m${n}`) })) },
      "Trash",
      "Archive",
    ],
  });
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  harness = await startNativeHarness();
  const context = await browser.newContext();
  await harness.installInto(context);
  page = await openPage(context);
  const root = await page.evaluate(() =>
    window.norvaOffline.native.invoke<string>("offline_root_path"),
  );
  await leaveEntryInFlight(root);
  await page.evaluate(() => {
    window.norvaOffline.config.config.enabled = true;
  });
  await page.evaluate(([url]) => window.norvaOffline.signIn(url, "ann", "ann-pass"), [zenro.url]);
  crashedId = Number((await entries())[0].id);
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await zenro?.close();
}, 30000);

describe("the outbox over the native store", { timeout: 90000 }, () => {
  it("finds the entry a crash left in flight failed, and the replay leaves it alone", async () => {
    expect(await entries()).toMatchObject([
      { id: crashedId, kind: "flag", status: "failed", attempts: 1, last_error: INTERRUPTED },
    ]);
    expect(await page.evaluate(() => window.norvaOffline.outbox.isUserPinned())).toBe(true);
  });

  it("replays what was journaled offline in ts order once the gate turns online", async () => {
    zenro.requests.length = 0;
    const ids = await page.evaluate(async () => {
      const { gate, outbox, replay } = window.norvaOffline;
      gate.markOffline("test");
      replay.startReplayLoop();
      const journal = (kind: string, args: Record<string, unknown>) =>
        outbox.enqueue("__ovk__", kind, args);
      const tick = () => new Promise((resolve) => setTimeout(resolve, 2));
      const out: number[] = [];
      for (const [kind, args] of [
        ["mark_read", { folder: "INBOX", uids: ["1"], read: true }],
        ["mark_read", { folder: "INBOX", uids: ["1"], read: false }],
        ["mark_read", { folder: "INBOX", uids: ["1"], read: true }],
        ["flag", { folder: "INBOX", uid: "3", flagged: true }],
        ["label", { folder: "INBOX", uid: "3", add: ["$label1", "$label2"] }],
        ["label", { folder: "INBOX", uid: "3", remove: ["$label2"] }],
        ["copy", { from: "INBOX", to: "Archive", uids: ["3"] }],
        ["move", { from: "INBOX", to: "Archive", uids: ["4"] }],
        ["flag", { folder: "__imap__/acc/INBOX", uid: "9", flagged: true }],
        ["delete", { folder: "INBOX", uids: ["5"] }],
        ["pref_set", { key: "NorvaTheme", value: "dark & calm" }],
      ] as const) {
        out.push(await journal(kind, args));
        await tick();
      }
      return out;
    });
    // Nothing goes out while offline.
    expect(received()).toEqual([]);
    expect((await entries()).filter((e) => e.status === "pending")).toHaveLength(ids.length);

    await page.evaluate(() => window.norvaOffline.gate.markOnline("test"));
    await page.waitForFunction(
      () => window.norvaOffline.outbox.queueLength.value === 1,
      undefined,
      { timeout: 60000 },
    );
    expect(received().map(described)).toEqual([
      "messageMark Read  1",
      "messageMark Flagged  3",
      "messageMark $label1  3",
      "messageMark $label2 delete 3",
      "messageCopy Archive  3",
      "messageMove Archive  4",
      "messageMove Trash  5",
      "prefsStore   ",
    ]);
    expect(flagsOf("INBOX", 1)).toEqual(["Seen"]);
    expect(flagsOf("INBOX", 3)).toEqual(["Flagged", "$label1"]);
    // The superseded and merged entries are gone; only the crashed one is left.
    expect((await entries()).map((e) => e.id)).toEqual([crashedId]);
    const counts = await page.evaluate(() => ({ ...window.norvaOffline.outbox.counts }));
    expect(counts).toMatchObject({ pending: 0, inflight: 0, failed: 1, done: 8 });
  });

  it("replays the crashed entry after retry", async () => {
    zenro.requests.length = 0;
    await page.evaluate((id) => window.norvaOffline.outbox.retry(id), crashedId);
    await page.waitForFunction(
      () => window.norvaOffline.outbox.queueLength.value === 0,
      undefined,
      {
        timeout: 60000,
      },
    );
    expect(received().map(described)).toEqual(["messageMark Flagged  2"]);
    expect(flagsOf("INBOX", 2)).toEqual(["Flagged"]);
  });

  it("keeps a failing entry pending with its back-off, and fails it for good on a refusal", async () => {
    zenro.switches.opErrorText.messageMark = "network unreachable";
    zenro.switches.opErrorText.messageMove = "Permission denied";
    const before = Date.now();
    await page.evaluate(async () => {
      const { outbox, replay } = window.norvaOffline;
      replay.stopReplayLoop();
      replay.startReplayLoop();
      await outbox.enqueue("__ovk__", "mark_read", { folder: "INBOX", uids: ["2"], read: true });
      await outbox.enqueue("__ovk__", "move", { from: "INBOX", to: "Archive", uids: ["2"] });
    });
    await page.waitForFunction(() => window.norvaOffline.outbox.counts.failed === 1, undefined, {
      timeout: 60000,
    });
    const [move, mark] = await entries();
    expect(move).toMatchObject({ kind: "move", status: "failed", last_error: "Permission denied" });
    // Tried again on each drain once due, so at least once.
    expect(mark).toMatchObject({ kind: "mark_read", status: "pending" });
    expect(Number(mark.attempts)).toBeGreaterThanOrEqual(1);
    expect(mark.last_error).toBe("network unreachable");
    expect(Number(mark.next_attempt_at)).toBeGreaterThanOrEqual(before + 1000);
    zenro.switches.opErrorText = {};
    await page.evaluate(() => window.norvaOffline.replay.stopReplayLoop());
  });
});
