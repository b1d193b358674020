// @vitest-environment node
// A 25 MiB mail attachment opened in the document editor in headless
// Chromium, gateway mode, against the test server: the base64 step alone
// (main thread, heap) and the whole open (fetch, base64, the fileWrite of
// the temporary copy, the gateway request) with the page's long tasks.
import vue from "@vitejs/plugin-vue";
import { expect, it } from "vitest";
import { launchChromium, serverPathsPlugin, startPageServer } from "../../web/e2e/pageServer";
import { engineFilesPlugin } from "../../web/tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const PAGE = "/e2e/documentEditing/";
const SIZE = 25 * 1024 * 1024;
const ROUNDS = 3;
const MiB = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

/** A message whose second part is the attachment, base64 in lines of 76. */
function messageWith(bytes: Buffer): string {
  const body = bytes.toString("base64").replace(/.{76}/g, "$&\r\n");
  return [
    "From: Bob <bob@example.test>",
    "To: Ann <ann@example.test>",
    "Subject: Big sheet",
    "MIME-Version: 1.0",
    'Content-Type: multipart/mixed; boundary="xx"',
    "",
    "--xx",
    "Content-Type: text/plain",
    "",
    "Attached.",
    "--xx",
    'Content-Type: application/octet-stream; name="Big.xlsx"',
    "Content-Transfer-Encoding: base64",
    "",
    body,
    "--xx--",
    "",
  ].join("\r\n");
}

// In the page: runs the work while sampling the JS heap and summing long
// tasks; answers the time, the heap peak above the start and the long tasks.
const MEASURE = `(() => {
  const heap = () => performance.memory.usedJSHeapSize;
  window.measure = async (work) => {
    gc();
    const base = heap();
    let peak = base, blocked = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) blocked += entry.duration;
    });
    observer.observe({ type: "longtask" });
    const timer = setInterval(() => (peak = Math.max(peak, heap())), 2);
    const t = performance.now();
    await work();
    const ms = performance.now() - t;
    peak = Math.max(peak, heap());
    await new Promise((resolve) => setTimeout(resolve, 50));
    observer.disconnect();
    clearInterval(timer);
    return { ms, peak: peak - base, blocked };
  };
})()`;

type Round = { ms: number; peak: number; blocked: number };

function report(name: string, results: Round[]) {
  const ms = results.map((r) => r.ms);
  process.stdout.write(
    `document editing, chromium: ${name}: median ${median(ms).toFixed(0)} ms ` +
      `(min ${Math.min(...ms).toFixed(0)}, max ${Math.max(...ms).toFixed(0)}), ` +
      `long tasks median ${median(results.map((r) => r.blocked)).toFixed(0)} ms, ` +
      `peak page heap +${MiB(Math.max(...results.map((r) => r.peak)))} MiB\n`,
  );
}

it("reports opening a 25 MiB attachment", async () => {
  const bytes = Buffer.alloc(SIZE);
  for (let i = 0; i < SIZE; i++) bytes[i] = (i * 2654435761) >>> 24;
  const zenro = await startZenroServer();
  zenro.mail.load("ann", { folders: [{ path: "INBOX", messages: [{ raw: messageWith(bytes) }] }] });
  zenro.files.put("ann", "/private", null);
  const { vite, origin } = await startPageServer([
    vue(),
    engineFilesPlugin(PAGE),
    serverPathsPlugin(zenro.url),
  ]);
  const browser = await launchChromium(["--enable-precise-memory-info", "--js-flags=--expose-gc"]);
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(180000);
    await page.goto(`${origin}${PAGE}index.html`);
    await page.waitForFunction(() => window.documentEditingPage !== undefined);
    await page.evaluate(() => window.documentEditingPage.signIn("ann", "ann-pass"));
    // No editor answers at this address: the frame's load is not measured.
    const enabled = await page.evaluate(() =>
      window.documentEditingPage.enable({
        CollaboraUrl: "http://127.0.0.1:9",
        WopiGatewayEnabled: "yes",
      }),
    );
    expect(enabled).toBe(true);
    await page.evaluate(MEASURE);

    const base64: Round[] = [];
    for (let r = 0; r < ROUNDS; r++)
      base64.push(
        await page.evaluate(`(async (size) => {
          const bytes = new Uint8Array(size);
          for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
          return window.measure(async () => {
            // A task of its own, so that the long-task count sees it.
            await new Promise((resolve) => setTimeout(resolve, 0));
            const text = await window.documentEditingPage.blobToBase64(new Blob([bytes]));
            if (text.length !== Math.ceil(size / 3) * 4) throw new Error("short base64");
          });
        })(${SIZE})`),
      );
    report(`base64 step of ${MiB(SIZE)} MiB`, base64);

    const opens: Round[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      let id = "";
      opens.push(
        await page.evaluate(`window.measure(async () => {
          const { id, error } = await window.documentEditingPage.openAttachment("INBOX", 1, "2", "Big.xlsx");
          if (error) throw new Error(error);
          window.openedId = id;
        })`),
      );
      id = await page.evaluate(() => (window as unknown as { openedId: string }).openedId);
      const temp = [...zenro.files.nodes("ann").entries()].find(([p]) =>
        p.startsWith("/private/$CollaboraTemp/"),
      );
      expect(temp?.[1].bytes.length).toBe(SIZE);
      await page.evaluate((s) => window.documentEditingPage.close(s), id);
      while ([...zenro.files.nodes("ann").keys()].some((p) => p.includes("$CollaboraTemp/")))
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    report(`openAttachmentInCollabora of ${MiB(SIZE)} MiB`, opens);
  } finally {
    await browser.close();
    await vite.close();
    await zenro.close();
  }
}, 600000);
