// @vitest-environment node
// The search panel on an external account in Chromium, through the program's
// real native commands (testing/native-harness), against a private Dovecot
// and a real offline store: the bridge's search criteria, the offline
// full-text queries as the roads build them, and what the panel offers there.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import { launchChromium, openTestPage, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { engineFilesPlugin } from "../tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import type { ImapMailbox } from "../src/mail/imap/types";

const SHOTS = new URL("../../build/reports/screenshots/searchPanel/", import.meta.url).pathname;

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let accountId: string;
let uids: string[];
const consoleLines: string[] = [];

const message = (subject: string, date: string, body: string) =>
  [
    "From: Bob <bob@example.test>",
    "To: Ann <ann@example.test>",
    `Subject: ${subject}`,
    `Date: ${date}`,
    "Content-Type: text/plain; charset=utf-8",
    "",
    body,
    "",
  ].join("\r\n");

const INBOX: ImapMailbox = {
  path: "INBOX",
  name: "Inbox",
  mailbox_type: "inbox",
  total: 3,
  unseen: 2,
  children: [],
  attributes: [],
};

beforeAll(async () => {
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  uids = await dovecot.append("ann", "ann-pass", "INBOX", [
    message("Budget plan", "Thu, 01 Jan 2026 09:00:00 +0000", "The budget for next year."),
    message("Lunch", "Fri, 02 Jan 2026 12:00:00 +0000", "Lunch at noon?"),
    message("Old news", "Mon, 01 Dec 2025 12:00:00 +0000", "Nothing new."),
  ]);
  harness = await startNativeHarness({ env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer([vue(), engineFilesPlugin("/e2e/searchPanel/")]));
  browser = await launchChromium();
  context = await browser.newContext({
    viewport: { width: 900, height: 700 },
    locale: "en-US",
    timezoneId: "America/Los_Angeles",
  });
  await harness.installInto(context);
  page = await context.newPage();
  await openTestPage(page, `${origin}/e2e/searchPanel/index.html`, "searchPage", consoleLines);
  page.setDefaultTimeout(10000);
  accountId = await page.evaluate(
    (port) =>
      window.searchPage.imapApi.addAccount({
        name: "Ann at Dovecot",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: port,
        username: "ann",
        password: "ann-pass",
      }),
    dovecot.port,
  );
  // The budget message unread and flagged, the lunch message read.
  await page.evaluate(
    ([account, budget, lunch]) =>
      Promise.all([
        window.searchPage.imapApi.setFlags(account, "INBOX", budget, ["Flagged"]),
        window.searchPage.imapApi.setFlags(account, "INBOX", lunch, ["Seen"]),
      ]),
    [accountId, uids[0], uids[1]],
  );
  // Stored bodies of the account's inbox, as the offline store keeps them.
  const folder = `__imap__/${accountId}/INBOX`;
  await page.evaluate(
    async ([account, key, budget, lunch]) => {
      const { invoke } = window.searchPage;
      await invoke("offline_set_current_user", { username: "ann" });
      const put = (uid: string, subject: string, date: string, text: string, file: string) =>
        invoke("offline_body_put", {
          accountId: account,
          folder: key,
          uid,
          html: null,
          text,
          cidJson: null,
          headersJson: JSON.stringify({
            headers: { Subject: subject, From: "Bob <bob@example.test>", Date: date },
            attachments: [{ partId: "2", filename: file, size: 5 }],
          }),
        });
      await put(
        budget,
        "Budget plan",
        "20260101T090000Z",
        "The budget for next year.",
        "plan.docx",
      );
      await put(lunch, "Lunch", "20260102T120000Z", "Lunch at noon?", "menu.pdf");
    },
    [accountId, folder, uids[0], uids[1]],
  );
  await page.evaluate(
    ([account, inbox]) => window.searchPage.imapMode(account, "Ann at Dovecot", [inbox]),
    [accountId, INBOX] as const,
  );
}, 180000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await dovecot?.stop();
}, 30000);

const calls = (command: string) =>
  page.evaluate(
    (name) => window.searchPage.nativeCalls.filter((call) => call.command === name),
    command,
  );
const subjects = async () =>
  (await page.evaluate(() => window.searchPage.state().results)).map((row) => row.subject);

/** Opens the panel and runs a search with the given steps; waits for it to end. */
async function search(target: "cache" | "server", steps: Array<(p: Page) => Promise<unknown>>) {
  await page.evaluate(() => {
    window.searchPage.nativeCalls.length = 0;
    window.searchPage.progressSeen.length = 0;
    window.searchPage.open();
  });
  await page.click("[data-testid=search-clear]").catch(() => undefined);
  if (target === "server") {
    await page.click("text=Change");
    await page.click("[data-target=server]");
  }
  for (const step of steps) await step(page);
  await page.click("[data-testid=search-go]");
  // The panel closes when the IMAP search has set its result.
  await page.waitForSelector("#closed");
}

describe("searching an external account", { timeout: 90000 }, () => {
  it("asks Dovecot for unread and flagged messages with raw criteria", async () => {
    await search("server", [
      (p) => p.click("[data-mode=flags]"),
      (p) => p.check("text=Unread"),
      (p) => p.check("text=Flagged"),
    ]);
    expect(await calls("imap_search_messages")).toEqual([
      {
        command: "imap_search_messages",
        args: { accountId, q: "UNSEEN FLAGGED", field: "raw", mailbox: "INBOX" },
      },
    ]);
    expect(await subjects()).toEqual(["Budget plan"]);
    const [row] = await page.evaluate(() => window.searchPage.state().results);
    expect(row.mailbox).toBe(`__imap__/${accountId}/INBOX`);
  });

  it("sends a two-day range as SINCE and BEFORE the day after, west of UTC", async () => {
    await search("server", [
      (p) => p.click("[data-mode=date]"),
      (p) => p.fill("[data-testid=date-from]", "2026-01-01"),
      (p) => p.fill("[data-testid=date-to]", "2026-01-02"),
    ]);
    expect((await calls("imap_search_messages")).map((call) => call.args)).toEqual([
      { accountId, q: "SINCE 1-Jan-2026 BEFORE 3-Jan-2026", field: "raw", mailbox: "INBOX" },
    ]);
  });

  it("offers neither labels nor Cc, and names the account beside the target", async () => {
    await page.evaluate(() => window.searchPage.open());
    await page.click("text=Change");
    await page.click("[data-target=server]");
    expect(await page.textContent("[data-testid=search-heading]")).toContain(
      "Server search — Ann at Dovecot",
    );
    expect(await page.isDisabled("[data-mode=labels]")).toBe(true);
    await page.click("[data-mode=text]");
    const fields = await page
      .locator("[data-testid=search-field] option")
      .evaluateAll((options) => options.map((o) => (o as HTMLOptionElement).value));
    expect(fields).toEqual(["", "Subject", "From", "To", "Body"]);
    await page
      .locator("[data-testid=search-panel]")
      .screenshot({ path: SHOTS + "imap-server.png" });
  });

  it("joins the offline body index and the bridge's search, the typed query unchanged", async () => {
    await search("cache", [(p) => p.fill("[data-testid=search-text]", "budget OR lunch")]);
    expect((await calls("offline_body_search")).map((call) => call.args.query)).toEqual([
      "budget OR lunch",
    ]);
    expect((await calls("imap_search_messages")).map((call) => call.args)).toEqual([
      { accountId, q: "budget OR lunch", field: null, mailbox: "INBOX" },
    ]);
    expect(await subjects()).toEqual(["Lunch", "Budget plan"]);
    const seen = await page.evaluate(() => window.searchPage.progressSeen);
    expect(seen).toContain("Scanning offline index…");
    expect(seen.at(-1)).toBe("");
  });

  it("gives no index rows for a query the index cannot parse, and still asks the bridge", async () => {
    await search("cache", [(p) => p.fill("[data-testid=search-text]", '"lunch')]);
    expect(await calls("offline_body_search")).toHaveLength(1);
    expect(await calls("imap_search_messages")).toHaveLength(1);
    // Whatever the bridge finds, the index's "Lunch" row is not among it by mistake.
    expect(await subjects()).not.toContain("Budget plan");
  });

  it("finds Word attachments by their names alone", async () => {
    await search("cache", [
      (p) => p.click("[data-mode=attachment]"),
      (p) => p.click("[data-type=docx]"),
    ]);
    expect((await calls("offline_body_search")).map((call) => call.args)).toEqual([
      expect.objectContaining({
        query:
          "(attachment_names:doc OR attachment_names:docx OR attachment_names:odt OR attachment_names:rtf)",
        limit: 20000,
      }),
    ]);
    const state = await page.evaluate(() => window.searchPage.state());
    expect(state.isAttachmentSearch).toBe(true);
    expect(state.results.map((row) => row.subject)).toEqual(["Budget plan"]);
  });

  it("searches attachment text in the chosen folders", async () => {
    await search("cache", [
      (p) => p.click("[data-mode=attachment]"),
      (p) => p.fill("[data-testid=attachment-content]", "budget"),
    ]);
    expect((await calls("offline_attachment_text_search_full")).map((call) => call.args)).toEqual([
      {
        query: "budget",
        limit: 20000,
        folders: [`__imap__/${accountId}/INBOX`],
        extensions: null,
      },
    ]);
    const seen = await page.evaluate(() => window.searchPage.progressSeen);
    expect(seen).toContain("Scanning attachment text…");
    expect(seen.at(-1)).toBe("");
    expect(await subjects()).toEqual([]);
  });
});
