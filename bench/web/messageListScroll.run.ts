// @vitest-environment node
// Scrolling through 100,000 messages in the message list in headless
// Chromium: the list is moved from top to bottom in 300 even jumps, one a
// frame, each to rows it has not shown yet, and each frame's time is taken
// from the page's own animation frames.
import { expect, it } from "vitest";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";

const COUNT = 100_000;
const FRAMES = 300;

it("reports frame times while scrolling 100,000 rows", async () => {
  const { vite, origin } = await startPageServer([vue(), tailwindcss()]);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 760, height: 820 } });
    page.setDefaultTimeout(180000);
    await page.goto(`${origin}/e2e/emailList/index.html`);
    await page.waitForFunction(() => window.listPage !== undefined);
    const shown = await page.evaluate((count) => {
      const rows = Array.from({ length: count }, (_, i) => ({
        uid: String(i + 1),
        from: `Sender ${i % 500} <s${i % 500}@example.test>`,
        subject: `Message ${i + 1}`,
        date: new Date(Date.UTC(2020, 0, 1) + i * 60000).toISOString(),
        size: 1000 + (i % 5000),
        read: i % 3 !== 0,
        flags: i % 5 === 0 ? ["$Label2"] : [],
        hasAttachment: i % 7 === 0,
      }));
      const start = performance.now();
      window.listPage.show("Bulk", rows);
      return new Promise<number>((resolve) =>
        requestAnimationFrame(() => resolve(performance.now() - start)),
      );
    }, COUNT);
    process.stdout.write(`message list: ${COUNT} rows shown\n`);
    const result = await page.evaluate(async (count) => {
      const el = document.querySelector<HTMLElement>("[data-testid=list-scroller]")!;
      const step = Math.ceil((el.scrollHeight - el.clientHeight) / count);
      const frames: number[] = [];
      const rendered: number[] = [];
      let last = await new Promise<number>((resolve) => requestAnimationFrame(resolve));
      while (el.scrollTop + el.clientHeight < el.scrollHeight) {
        el.scrollTop += step;
        const now = await new Promise<number>((resolve) => requestAnimationFrame(resolve));
        frames.push(now - last);
        rendered.push(document.querySelectorAll(".email-row").length);
        last = now;
      }
      return { frames, step, maxRendered: Math.max(...rendered) };
    }, FRAMES);
    const sorted = [...result.frames].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    process.stdout.write(
      `message list, ${COUNT} rows: first frame after showing them ${shown.toFixed(0)} ms; ` +
        `${sorted.length} frames scrolling ${result.step} px each: median ${at(0.5).toFixed(1)} ms, ` +
        `p95 ${at(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms; ` +
        `at most ${result.maxRendered} rows rendered\n`,
    );
    expect(result.maxRendered).toBeLessThan(100);
  } finally {
    await browser.close();
    await vite.close();
  }
}, 600000);
