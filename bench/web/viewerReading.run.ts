// @vitest-environment node
// Reading 100 messages of 1 MB HTML one after another in the reading pane, in
// headless Chromium, their content already loaded: the time from selecting a
// message to its document in the frame, median and p95.
import { expect, it } from "vitest";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";

const MESSAGES = 100;
const SIZE = 1024 * 1024;

it("reports the time from selection to the frame for 1 MB messages", async () => {
  const { vite, origin } = await startPageServer([vue(), tailwindcss()]);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
    page.setDefaultTimeout(180000);
    await page.goto(`${origin}/e2e/viewer/index.html`);
    await page.waitForFunction(() => window.viewerPage !== undefined);
    const times = await page.evaluate(
      async ([count, size]) => {
        const hooks = window.viewerPage;
        hooks.markReadDelay(-1);
        const paragraph =
          '<p style="color:#333">Quarterly figures, <a href="https://example.test/x">links</a> and <b>plans</b> for the next term.</p>';
        const rows = Array.from({ length: count }, (_, i) => {
          let html = `<h1>Issue ${i}</h1>`;
          while (html.length < size) html += paragraph;
          return { uid: String(i + 1), subject: `Issue ${i}`, html: html + `<p>end-${i}-mark</p>` };
        });
        hooks.showCached("INBOX", rows);
        const out: number[] = [];
        for (const row of rows) {
          const start = performance.now();
          hooks.select(row.uid);
          const marker = `end-${Number(row.uid) - 1}-mark`;
          await new Promise<void>((resolve) => {
            const check = () => {
              const doc = document.querySelector(".viewer-body iframe")?.getAttribute("srcdoc");
              if (doc?.includes(marker)) resolve();
              else requestAnimationFrame(check);
            };
            check();
          });
          out.push(performance.now() - start);
        }
        return out;
      },
      [MESSAGES, SIZE] as const,
    );
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    process.stdout.write(
      `reading pane: ${MESSAGES} cached 1 MB HTML messages: median ${at(0.5).toFixed(0)} ms, ` +
        `p95 ${at(0.95).toFixed(0)} ms (min ${sorted[0].toFixed(0)}, max ${sorted.at(-1)!.toFixed(0)})\n`,
    );
    expect(times).toHaveLength(MESSAGES);
  } finally {
    await browser.close();
    await vite.close();
  }
}, 600000);
