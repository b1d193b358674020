// @vitest-environment node
// Moving and copying in Chromium: messages cross between the test server and
// a Dovecot account through the program's real native commands, Dovecot on
// 127.0.0.1:993 also plays the server's own IMAPS port, and the picker and
// progress dialogs are driven by hand, with screenshots of each state under
// build/reports/.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const SHOTS = new URL("../../build/reports/screenshots/moves/", import.meta.url).pathname;

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let zenro: Awaited<ReturnType<typeof startZenroServer>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let accountId: string;

const ATTACHMENT = Buffer.from(Array.from({ length: 512 }, (_, i) => (i * 7) % 256));

const note = (subject: string) =>
  [
    "From: Bob <bob@example.test>",
    "To: Ann <ann@example.test>",
    `Subject: ${subject}`,
    "Date: Tue, 01 Dec 2026 10:00:00 +0100",
    `Message-ID: <${subject.replace(/\W/g, "")}@example.test>`,
    "",
    `${subject} body.`,
    "",
  ].join("\r\n");

const invoice = [
  "From: Jane <jane@example.test>",
  "To: Ann <ann@example.test>",
  "Subject: Invoice with table",
  "Date: Wed, 02 Dec 2026 09:30:00 +0100",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="b1"',
  "",
  "--b1",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "The table is attached.",
  "--b1",
  'Content-Type: application/octet-stream; name="table.bin"',
  'Content-Disposition: attachment; filename="table.bin"',
  "Content-Transfer-Encoding: base64",
  "",
  ATTACHMENT.toString("base64"),
  "--b1--",
  "",
].join("\r\n");

const zenroSubjects = (path: string) =>
  zenro.mail
    .account("ann")
    .folders.get(path)!
    .messages.map((m) => m.headers.subject);
const held = async (mailbox: string) =>
  (await dovecot.messages("ann", "ann-pass", mailbox)).map((m) => m.subject);
const texts = async (locator: Locator) => (await locator.allTextContents()).map((t) => t.trim());
const shot = async (name: string) => {
  await page.waitForTimeout(200);
  await page.screenshot({ path: `${SHOTS}${name}.png` });
};

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  dovecot = await startDovecot(993);
  dovecot.addUser("ann", "ann-pass");
  zenro = await startZenroServer();
  zenro.mail.load("ann", {
    folders: [
      { path: "INBOX", messages: [{ raw: note("Quarter plan") }, { raw: invoice }] },
      "Trash",
      "Work",
    ],
  });
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer([vue(), tailwindcss()]));
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/moves/index.html`);
  await page.waitForSelector("body[data-ready]", { state: "attached", timeout: 45000 });
  accountId = await page.evaluate(
    (port) =>
      window.moves.imapApi.addAccount({
        name: "Ann at Dovecot",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: port,
        username: "ann",
        password: "ann-pass",
      }),
    dovecot.port,
  );
  await page.evaluate((url) => window.moves.signIn(url, "ann", "ann-pass", true), zenro.url);
}, 120000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await zenro?.close();
  await dovecot?.stop();
}, 30000);

describe("moving across systems in Chromium", { timeout: 60000 }, () => {
  it("moves a server message to the IMAP account, fetched raw from the handle URL", async () => {
    zenro.requests.length = 0;
    await page.evaluate(
      (id) =>
        window.moves.showMove(
          [{ uid: "1", folder: "INBOX", from: "Bob", subject: "Quarter plan" }],
          { kind: "imap", accountId: id, mailbox: "Archive" },
          "Ann at Dovecot: Archive",
        ),
      accountId,
    );
    await page.waitForSelector("#move-progress-title:has-text('Done')");
    expect(await page.textContent("#move-progress-title")).toBe("Done — moved 1");
    await shot("progress-done");
    await page.click(".move-close");

    expect(await held("Archive")).toEqual(["Quarter plan"]);
    expect(zenroSubjects("INBOX")).toEqual(["Invoice with table"]);
    expect(zenroSubjects("Trash")).toEqual(["Quarter plan"]);
    const raw = zenro.requests.filter((r) => r.path.includes("/MIME/")).map((r) => r.path);
    expect(raw).toEqual([expect.stringMatching(/\/MIME\/INBOX-MM-1\/1-P\.txt$/)]);
    expect(await page.evaluate(() => window.moves.moved)).toEqual([{ folder: "INBOX", uid: "1" }]);
  });

  it("rebuilds a message when no raw URL answers, attachment and all, into Dovecot", async () => {
    zenro.switches.failRawUrls = ["handle-P.txt", "P.txt"];
    zenro.requests.length = 0;
    try {
      await page.evaluate(
        (id) =>
          window.moves.move([{ uid: "2", folder: "INBOX" }], {
            kind: "imap",
            accountId: id,
            mailbox: "Archive",
          }),
        accountId,
      );
    } finally {
      zenro.resetSwitches();
    }
    const archive = await dovecot.messages("ann", "ann-pass", "Archive");
    expect(archive.map((m) => m.subject)).toEqual(["Quarter plan", "Invoice with table"]);
    const read = await page.evaluate(
      (args) => window.moves.imapApi.getMessage(args.id, "Archive", args.uid),
      { id: accountId, uid: archive[1].uid },
    );
    expect(read.text_body).toContain("The table is attached.");
    expect(
      zenro.requests.some((r) => /\/MIME\/INBOX-MM-\d+\/2-[^/]+-B\/part\.bin$/.test(r.path)),
    ).toBe(true);
    expect(read.attachments).toEqual([
      expect.objectContaining({ filename: "table.bin", size: ATTACHMENT.length }),
    ]);
    expect(zenroSubjects("INBOX")).toEqual([]);
  });

  it("moves IMAP mail to the server over the server's own IMAPS port with the stored login", async () => {
    const [uid] = await dovecot.append("ann", "ann-pass", "INBOX", [note("Over IMAPS")]);
    await page.evaluate((id) => window.moves.imapApi.createMailbox(id, "Work"), accountId);
    const mode = await page.evaluate(
      (args) =>
        window.moves.move([{ uid: args.uid, folder: `__imap__/${args.id}/INBOX` }], {
          kind: "ovk",
          folder: "Work",
        }),
      { id: accountId, uid },
    );
    expect(mode).toBe("cross");
    expect(await held("Work")).toEqual(["Over IMAPS"]);
    expect(await held("INBOX")).toEqual([]);
    // The probe's verdict is kept for the next moves.
    const verdicts = await page.evaluate(() => localStorage.getItem("norva.ovkImapsVerdict.v1"));
    expect(JSON.parse(verdicts!)).toEqual({
      "127.0.0.1": { verdict: "ok", ts: expect.any(Number) },
    });
  });
});

describe("the target picker", { timeout: 60000 }, () => {
  const tree = [
    { name: "INBOX", path: "INBOX", type: "inbox", messages: 3, unseen: 0, children: [] },
    { name: "Sent", path: "Sent", type: "sent", messages: 0, unseen: 0, children: [] },
    { name: "Drafts", path: "Drafts", type: "drafts", messages: 0, unseen: 0, children: [] },
    {
      name: "Work",
      path: "Work",
      type: "folder",
      messages: 0,
      unseen: 0,
      children: [
        {
          name: "Reports",
          path: "Work/Reports",
          type: "folder",
          messages: 0,
          unseen: 0,
          children: [],
        },
      ],
    },
    { name: "Trash", path: "Trash", type: "trash", messages: 0, unseen: 0, children: [] },
  ];
  const entries = () => texts(page.locator(".move-entry"));
  const open = (sources: string[], count: number, operation: "move" | "copy" = "move") =>
    page.evaluate((a) => window.moves.openPicker(a.sources, a.count, a.operation), {
      sources,
      count,
      operation,
    });

  it("offers the server folders and each account's mailboxes, loaded once, with the sources disabled", async () => {
    await page.evaluate(
      (a) =>
        window.moves.setFolders(a.tree, [
          { id: a.id, name: "Ann at Dovecot", email: "ann@example.test", imap_host: "localhost" },
          { id: "dav-only", name: "Calendar only", email: "", imap_host: "" },
        ]),
      { tree: tree as never, id: accountId },
    );
    await open(["INBOX", `__imap__/${accountId}/INBOX`], 3);
    expect(await page.textContent("#move-picker-title")).toBe("Move 3 emails to…");
    expect(await page.evaluate(() => document.activeElement?.className)).toContain(
      "move-picker-filter",
    );
    expect(await entries()).toEqual(["INBOX(source)", "Sent", "Drafts", "Work", "Trash"]);
    expect(await texts(page.locator(".move-account"))).toEqual(["Ann at Dovecot"]);
    await page.click(".move-entry:has-text('INBOX')");
    expect(await page.isDisabled(".move-confirm")).toBe(true);

    await page.click(".move-expand");
    expect(await entries()).toContain("Reports");
    const account = page.locator(".move-account");
    await account.click();
    await page.waitForSelector(".move-entry:has-text('Junk')");
    await shot("picker");
    await account.click();
    expect((await texts(account))[0]).toMatch(/^Ann at Dovecot\s*7 folders$/);
    await account.click();
    expect(await page.evaluate(() => window.moves.mailboxLoads)).toEqual([accountId]);
    const imapEntries = await entries();
    expect(imapEntries).toContain("INBOX(source)");
    expect(imapEntries.filter((e) => e === "INBOX(source)")).toHaveLength(2);

    await page.keyboard.press("Escape");
    expect(await page.evaluate(() => window.moves.pickerOpen())).toBe(false);
    expect(await page.evaluate(() => window.moves.picks)).toEqual([]);
  });

  it("filters every folder by label, and confirms with Enter, a double click or the button", async () => {
    await open(["INBOX"], 1, "copy");
    expect(await page.textContent("#move-picker-title")).toBe("Copy 1 email to…");
    expect(await page.textContent(".move-confirm")).toContain("Copy");
    await page.fill(".move-picker-filter", "REP");
    expect(await entries()).toEqual(["Reports"]);
    await page.fill(".move-picker-filter", "ar");
    await page.waitForSelector(".move-entry:has-text('Archive')");
    expect(await entries()).toEqual(["Archive"]);
    await shot("picker-filtered");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => window.moves.pickerOpen())).toBe(true);
    await page.click(".move-entry:has-text('Archive')");
    await page.focus(".move-picker-filter");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => window.moves.pickerOpen())).toBe(false);

    await open(["INBOX"], 2);
    await page.dblclick(".move-entry:has-text('Trash')");
    await open(["INBOX"], 2);
    await page.click(".move-entry:has-text('Sent')");
    await page.click(".move-confirm");
    await open(["INBOX"], 2);
    await page.click(".move-entry:has-text('Drafts')");
    await page.mouse.click(10, 10);
    expect(await page.evaluate(() => window.moves.pickerOpen())).toBe(false);
    expect(await page.evaluate(() => window.moves.picks.splice(0))).toEqual([
      {
        target: { kind: "imap", accountId, mailbox: "Archive" },
        label: "Ann at Dovecot: Archive",
      },
      { target: { kind: "ovk", folder: "Trash" }, label: "Trash" },
      { target: { kind: "ovk", folder: "Sent" }, label: "Sent" },
    ]);
  });
});

describe("the progress dialog", { timeout: 60000 }, () => {
  const chip = () => page.locator(".move-chip");

  it("shows the running move, cancels it, minimises to a chip and restores", async () => {
    await page.evaluate(() => {
      window.moves.showScripted(25, "Ann at Dovecot: Archive", "move");
      window.moves.scripted!.push({
        processed: 5,
        succeeded: 5,
        currentMail: { from: "Bob <bob@example.test>", subject: "" },
      });
    });
    expect(await page.textContent("#move-progress-title")).toBe(
      "Moving to Ann at Dovecot: Archive…",
    );
    expect(await texts(page.locator(".move-counts span"))).toEqual(["5 / 25", "20%"]);
    expect(await texts(page.locator(".move-current div"))).toEqual([
      "Bob <bob@example.test>",
      "(no subject)",
    ]);
    await shot("progress-running");
    await page.click(".move-cancel");
    expect(await page.evaluate(() => window.moves.scripted!.cancels())).toBe(1);

    await page.click(".move-minimize");
    expect(await page.isVisible(".move-progress")).toBe(false);
    expect(await chip().getAttribute("title")).toBe(
      "Moving to Ann at Dovecot: Archive — click to restore",
    );
    expect(await texts(page.locator(".move-chip-text, .move-chip-count"))).toEqual([
      "Moving to Ann at Dovecot: Archive",
      "5/25",
    ]);
    expect(await page.isVisible(".move-chip-spinner")).toBe(true);
    expect(await page.isVisible(".move-chip-close")).toBe(false);
    await shot("chip-running");
    await chip().click();
    expect(await page.isVisible(".move-progress")).toBe(true);
  });

  it("finishes with errors: the first 20 listed and the rest counted, and the chip says how many failed", async () => {
    const errors = Array.from({ length: 23 }, (_, i) => ({
      uid: String(100 + i),
      folder: "INBOX",
      message: "NO [OVERQUOTA] Quota exceeded",
    }));
    await page.evaluate(
      (list) =>
        window.moves.scripted!.finish({
          processed: 25,
          succeeded: 2,
          skipped: 1,
          failed: 23,
          errors: list,
        }),
      errors,
    );
    await page.waitForSelector("#move-progress-title:has-text('Finished')");
    expect(await page.textContent("#move-progress-title")).toBe("Finished with 23 errors");
    expect(await texts(page.locator(".move-summary > div"))).toEqual([
      "Succeeded: 2",
      "Already moved: 1",
      "Failed: 23",
    ]);
    const listed = await texts(page.locator(".move-error"));
    expect(listed).toHaveLength(20);
    expect(listed[0]).toBe("INBOX / 100 NO [OVERQUOTA] Quota exceeded");
    expect((await page.textContent(".move-more"))?.trim()).toBe("…and 3 more");
    expect(await page.evaluate(() => window.moves.finals.at(-1)?.failed)).toBe(23);
    await shot("progress-errors");

    await page.click(".move-minimize");
    expect(await chip().getAttribute("title")).toBe("Show result");
    expect(await texts(page.locator(".move-chip-text, .move-chip-count"))).toEqual([
      "23 failed",
      "25/25",
    ]);
    expect(await page.isVisible(".move-chip-failed")).toBe(true);
    await shot("chip-failed");
    await page.click(".move-chip-close");
    expect(await page.evaluate(() => window.moves.progressOpen())).toBe(false);
  });

  it("says how many were copied when all went well", async () => {
    await page.evaluate(() => {
      window.moves.showScripted(2, "Work", "copy");
      window.moves.scripted!.finish({ processed: 2, succeeded: 2 });
    });
    await page.waitForSelector("#move-progress-title:has-text('Done')");
    expect(await page.textContent("#move-progress-title")).toBe("Done — copied 2");
    await page.click(".move-minimize");
    expect(await texts(page.locator(".move-chip-text, .move-chip-count"))).toEqual([
      "Copied 2",
      "2/2",
    ]);
    expect(await page.isVisible(".move-chip-ok")).toBe(true);
    await shot("chip-done");
    await page.click(".move-chip-close");
  });
});
