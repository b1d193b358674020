// @vitest-environment node
// Showing a message with 200 remote images through the program's real native
// proxy on loopback, in headless Chromium: the time from handing the HTML to
// the frame until every image is inlined.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, it } from "vitest";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

const IMAGES = 200;
const ROUNDS = 5;
// A 2 KB PNG-sized body; the proxy does not look inside.
const IMAGE = Buffer.alloc(2048, 7);

it("reports the time until 200 proxied images show", async () => {
  const images = createServer((_req, res) => {
    res.setHeader("Content-Type", "image/png");
    res.end(IMAGE);
  });
  await new Promise<void>((resolve) => images.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${(images.address() as AddressInfo).port}`;
  const harness = await startNativeHarness();
  const { vite, origin } = await startPageServer([vue(), tailwindcss()]);
  const browser = await launchChromium();
  try {
    const context = await browser.newContext();
    await harness.installInto(context);
    const page = await context.newPage();
    await page.goto(`${origin}/e2e/mailFrame/index.html`);
    await page.waitForSelector("body[data-ready]");
    const times: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      // New addresses each round: the frame keeps what it fetched.
      const html = Array.from(
        { length: IMAGES },
        (_, i) => `<img src="${base}/r${round}/${i}.png" width="20" height="20">`,
      ).join("");
      times.push(
        await page.evaluate(
          async ([content, count]) => {
            const start = performance.now();
            (window as unknown as { reading: { show(c: string): void } }).reading.show(content);
            await new Promise<void>((resolve) => {
              const check = () => {
                const doc = document.querySelector("iframe")?.getAttribute("srcdoc") ?? "";
                if (doc.split("data:image/png;base64,").length - 1 >= count) resolve();
                else requestAnimationFrame(check);
              };
              check();
            });
            return performance.now() - start;
          },
          [html, IMAGES] as const,
        ),
      );
    }
    const sorted = [...times].sort((a, b) => a - b);
    process.stdout.write(
      `mail frame: ${IMAGES} remote images through the native proxy: median ` +
        `${sorted[Math.floor(ROUNDS / 2)].toFixed(0)} ms (min ${sorted[0].toFixed(0)}, max ${sorted[ROUNDS - 1].toFixed(0)})\n`,
    );
    expect(times).toHaveLength(ROUNDS);
  } finally {
    await browser.close();
    await vite.close();
    await harness.stop();
    images.close();
  }
}, 180000);
