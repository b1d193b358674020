// @vitest-environment node
// A 200-message conversation in headless Chromium against the test server:
// selecting it, then "Expand all" until every card shows its body, and the
// content reads that issues (each message once, from its own folder).
import { expect, it } from "vitest";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";
import { engineFilesPlugin } from "../../web/tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const PER_FOLDER = 100;
const ROUNDS = 3;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

function message(n: number, from: string): { raw: string } {
  const minute = String(n % 60).padStart(2, "0");
  const hour = String(8 + Math.floor(n / 60)).padStart(2, "0");
  return {
    raw: [
      `From: ${from}`,
      "To: Ann Example <ann@example.test>",
      `Subject: ${n === 0 ? "" : "Re: "}Long thread`,
      `Date: Mon, 05 Jan 2026 ${hour}:${minute}:00 +0000`,
      "MIME-Version: 1.0",
      "Content-Type: text/html; charset=utf-8",
      "",
      `<p>Message <b>${n}</b> of the long thread, with a line or two of text.</p>`,
      "",
    ].join("\n"),
  };
}

it("reports opening a 200-message thread and expanding every card", async () => {
  const zenro = await startZenroServer();
  const numbers = Array.from({ length: 2 * PER_FOLDER }, (_, n) => n);
  zenro.mail.load("ann", {
    folders: [
      {
        path: "INBOX",
        messages: numbers
          .filter((n) => n % 2 === 0)
          .map((n) => message(n, "Bob <bob@example.test>")),
      },
      {
        path: "Sent Items",
        messages: numbers
          .filter((n) => n % 2 === 1)
          .map((n) => message(n, "Ann <ann@example.test>")),
      },
    ],
  });
  const { vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/conversation/"),
  ]);
  const browser = await launchChromium();
  const reads = () =>
    zenro.syncBodies().reduce((sum, body) => sum + [...body.matchAll(/<folderRead\b/g)].length, 0);
  try {
    const page = await browser.newPage({ viewport: { width: 820, height: 900 } });
    page.setDefaultTimeout(240000);
    await page.goto(`${origin}/e2e/conversation/index.html`);
    await page.waitForFunction(() => window.conversationPage !== undefined);
    await page.evaluate((url) => window.conversationPage.signIn(url, "ann", "ann-pass"), zenro.url);
    const loaded: number[] = [];
    const expand: number[] = [];
    const issued: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      await page.evaluate(() => window.conversationPage.clearThread());
      zenro.requests.length = 0;
      const { count } = await page.evaluate(() =>
        window.conversationPage.threadOf(["INBOX", "Sent Items"]),
      );
      expect(count).toBe(2 * PER_FOLDER);
      await page.waitForSelector(".conversation-card iframe");
      const timed = await page.evaluate(() => window.conversationPage.expandAllTimed());
      loaded.push(timed.loaded);
      expand.push(timed.shown);
      issued.push(reads());
    }
    const line = (what: string, values: number[]) =>
      `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, ` +
      `max ${Math.max(...values).toFixed(0)}) ${what}`;
    process.stdout.write(
      `conversation, chromium: expand all of ${2 * PER_FOLDER} cards: ` +
        `${line("until every content is loaded", loaded)}; ` +
        `${line("until every body shows", expand)}; content reads per round ${issued.join(", ")}\n`,
    );
    expect(issued).toEqual(Array(ROUNDS).fill(2 * PER_FOLDER));
  } finally {
    await browser.close();
    await vite.close();
    await zenro.close();
  }
}, 600000);
