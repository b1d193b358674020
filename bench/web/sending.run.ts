// @vitest-environment node
// Building and submitting a large message in headless Chromium against the
// test server on loopback: 5 MB of HTML with 20 pasted images and 10
// attached files, through buildDraftData (uploads, HTML conversion, inline
// parts, plain text) and sendEmail (the EMail element and messageSubmit).
import { expect, it } from "vitest";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { engineFilesPlugin } from "../../web/tests/helpers/engineServer";

const HTML_BYTES = 5 * 1024 * 1024;
const IMAGES = 20;
const IMAGE_BYTES = 40 * 1024;
const FILES = 10;
const FILE_BYTES = 200 * 1024;
const ROUNDS = 5;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
const MiB = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);

it("reports building and submitting a 5 MB message", async () => {
  const zenro = await startZenroServer();
  const { vite, origin } = await startPageServer([engineFilesPlugin("/e2e/sending/")]);
  const browser = await launchChromium(["--enable-precise-memory-info", "--js-flags=--expose-gc"]);
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${origin}/e2e/sending/index.html`, { timeout: 180000 });
    await page.waitForFunction(() => window.norvaSend !== undefined, undefined, {
      timeout: 180000,
    });
    const result = await page.evaluate(
      async (p) => {
        const { signIn, buildDraftData, sendEmail } = window.norvaSend;
        console.log = () => {};
        await signIn(p.url, "ann", "ann-pass");
        const heap = () =>
          (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;
        const gc = () => (globalThis as unknown as { gc: () => void }).gc();
        const bytes = (n: number, seed: number) => {
          const out = new Uint8Array(n);
          for (let i = 0; i < n; i++) out[i] = (i * 2654435761 + seed) >>> 24;
          return out;
        };
        const base64 = (data: Uint8Array) => {
          let text = "";
          for (let i = 0; i < data.length; i += 0x8000)
            text += String.fromCharCode(...data.subarray(i, i + 0x8000));
          return btoa(text);
        };
        const paragraph =
          "<p>Quarterly figures, <b>plans</b> and <a href='https://x.test'>links</a> for the next term.</p>";
        const parts: string[] = [];
        let size = 0;
        for (let i = 0; size < p.htmlBytes; i++) {
          parts.push(paragraph);
          size += paragraph.length;
          if (i % 2000 === 0 && i / 2000 < p.images) {
            const img = `<img src="data:image/png;base64,${base64(bytes(p.imageBytes, i))}">`;
            parts.push(img);
            size += img.length;
          }
        }
        const html = parts.join("");
        const files = Array.from(
          { length: p.files },
          (_, i) =>
            new File([bytes(p.fileBytes, i)], `file${i}.bin`, { type: "application/octet-stream" }),
        );
        const build: number[] = [];
        const submit: number[] = [];
        let peak = 0;
        let inline = 0;
        for (let r = 0; r < p.rounds; r++) {
          gc();
          const base = heap();
          const sample = setInterval(() => (peak = Math.max(peak, heap() - base)), 5);
          let t = performance.now();
          const mail = await buildDraftData({
            to: ["Bob Roe <bob@example.test>"],
            cc: [],
            bcc: [],
            subject: "Figures",
            html,
            attachments: files.map((file) => ({
              name: file.name,
              size: file.size,
              type: file.type,
              file,
            })),
          });
          build.push(performance.now() - t);
          peak = Math.max(peak, heap() - base);
          t = performance.now();
          await sendEmail(mail);
          submit.push(performance.now() - t);
          peak = Math.max(peak, heap() - base);
          clearInterval(sample);
          inline = mail.inlineImages.length;
        }
        return { build, submit, peak, inline, size: html.length };
      },
      {
        url: zenro.url,
        htmlBytes: HTML_BYTES,
        images: IMAGES,
        imageBytes: IMAGE_BYTES,
        files: FILES,
        fileBytes: FILE_BYTES,
        rounds: ROUNDS,
      },
    );
    const line = (name: string, values: number[]) =>
      process.stdout.write(
        `sending, chromium: ${name}: median ${median(values).toFixed(0)} ms ` +
          `(min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)})\n`,
      );
    const what = `${MiB(result.size)} MiB HTML, ${IMAGES} inline images, ${FILES} attachments`;
    line(`buildDraftData (uploads, conversion, inline parts, plain text), ${what}`, result.build);
    line("sendEmail (EMail element, messageSubmit to the test server)", result.submit);
    process.stdout.write(
      `sending, chromium: peak page heap above the start: ${MiB(result.peak)} MiB\n`,
    );
    expect(result.inline).toBe(IMAGES);
    expect(zenro.mail.account("ann").submitted).toHaveLength(ROUNDS);
  } finally {
    await browser.close();
    await vite.close();
    await zenro.close();
  }
}, 600000);
