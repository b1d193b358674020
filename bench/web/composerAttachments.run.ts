// @vitest-environment node
// Composer attachments in headless Chromium: 20 MiB staged through the
// native blob cache (testing/native-harness) and read back, and a 25 MiB
// file uploaded to the test server's session.
import tailwindcss from "@tailwindcss/vite";
import vue from "@vitejs/plugin-vue";
import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { launchChromium, serverPathsPlugin, startPageServer } from "../../web/e2e/pageServer";
import { engineFilesPlugin } from "../../web/tests/helpers/engineServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const PAGE = "/e2e/composerAttachments/";
const STAGE_SIZE = 20 * 1024 * 1024;
const UPLOAD_SIZE = 25 * 1024 * 1024;
const ROUNDS = 3;
const MiB = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

// In the page: runs the work while sampling the JS heap; answers the time and
// the peak above the heap before it.
const MEASURE = `(() => {
  const heap = () => performance.memory.usedJSHeapSize;
  window.measure = async (work) => {
    gc();
    const base = heap();
    let peak = base;
    const timer = setInterval(() => (peak = Math.max(peak, heap())), 2);
    const t = performance.now();
    await work();
    const ms = performance.now() - t;
    clearInterval(timer);
    peak = Math.max(peak, heap());
    return { ms, peak: peak - base };
  };
})()`;

async function rounds(page: Page, fn: string, size: number) {
  const out: Array<{ ms: number; peak: number }> = [];
  for (let r = 0; r < ROUNDS; r++) out.push(await page.evaluate(fn, size));
  return out;
}

function report(name: string, results: Array<{ ms: number; peak: number }>) {
  const ms = results.map((r) => r.ms);
  process.stdout.write(
    `composer attachments, chromium: ${name}: median ${median(ms).toFixed(0)} ms ` +
      `(min ${Math.min(...ms).toFixed(0)}, max ${Math.max(...ms).toFixed(0)}), ` +
      `peak page heap +${MiB(Math.max(...results.map((r) => r.peak)))} MiB\n`,
  );
}

it("reports staging 20 MiB and uploading 25 MiB", async () => {
  const zenro = await startZenroServer();
  const harness = await startNativeHarness();
  const { vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin(PAGE),
    serverPathsPlugin(zenro.url),
  ]);
  const browser = await launchChromium(["--enable-precise-memory-info", "--js-flags=--expose-gc"]);
  try {
    const open = async (native: boolean) => {
      const context = await browser.newContext();
      if (native) await harness.installInto(context);
      const page = await context.newPage();
      page.setDefaultTimeout(180000);
      await page.goto(`${origin}${PAGE}index.html`);
      await page.waitForFunction(() => window.composerPage !== undefined);
      await page.evaluate(() => window.composerPage.signIn("ann", "ann-pass"));
      await page.evaluate(MEASURE);
      return page;
    };
    const desktop = await open(true);
    const staging = await rounds(
      desktop,
      `(async (size) => {
        const { attachments } = window.composerPage;
        const bytes = new Uint8Array(size);
        for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
        let text = "";
        for (let i = 0; i < size; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
        const base64 = btoa(text);
        text = "";
        return window.measure(async () => {
          const key = await attachments.stageBytes(base64);
          const back = await attachments.readStagedBlob(key);
          if (back.length !== base64.length) throw new Error("staging lost bytes");
          await attachments.deleteStagedBlob(key);
        });
      })(${STAGE_SIZE})`,
      STAGE_SIZE,
    );
    report(`blob_stage and blob_read, ${MiB(STAGE_SIZE)} MiB`, staging);

    const plain = await open(false);
    const uploads = await rounds(
      plain,
      `(async (size) => {
        const bytes = new Uint8Array(size);
        for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
        const file = new File([bytes], "big.bin", { type: "application/octet-stream" });
        return window.measure(() => window.composerPage.attachments.uploadAttachment(file));
      })(${UPLOAD_SIZE})`,
      UPLOAD_SIZE,
    );
    report(`upload to the session, ${MiB(UPLOAD_SIZE)} MiB`, uploads);
    expect(uploads).toHaveLength(ROUNDS);
  } finally {
    await browser.close();
    await vite.close();
    await harness.stop();
    await zenro.close();
  }
}, 600000);
