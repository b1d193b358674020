// @vitest-environment node
// 25 MiB (the default attachment cap) in headless Chromium: bytes to base64
// and back, and an attachment stored and read through the native commands
// (testing/native-harness).
import { expect, it } from "vitest";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

const SIZE = 25 * 1024 * 1024;
const ROUNDS = 3;
const MiB = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

it("reports 25 MiB through base64 and the offline store", async () => {
  const harness = await startNativeHarness();
  const { vite, origin } = await startPageServer();
  const browser = await launchChromium(["--enable-precise-memory-info", "--js-flags=--expose-gc"]);
  try {
    const context = await browser.newContext();
    await harness.installInto(context);
    const page = await context.newPage();
    await page.goto(`${origin}/e2e/offline/index.html`);
    await page.waitForFunction(() => window.norvaOffline !== undefined);
    const result = await page.evaluate(
      async ({ size, rounds }) => {
        const { base64, native, store } = window.norvaOffline;
        const heap = () => {
          (globalThis as unknown as { gc: () => void }).gc();
          return (performance as unknown as { memory: { usedJSHeapSize: number } }).memory
            .usedJSHeapSize;
        };
        const data = new Uint8Array(size);
        for (let i = 0; i < size; i += 65536) crypto.getRandomValues(data.subarray(i, i + 65536));
        const encode: number[] = [];
        const decode: number[] = [];
        let peak = 0;
        for (let r = 0; r < rounds; r++) {
          const base = heap();
          let t = performance.now();
          const text = base64.bytesToBase64(data);
          encode.push(performance.now() - t);
          const afterEncode = heap();
          t = performance.now();
          const back = base64.base64ToBytes(text);
          decode.push(performance.now() - t);
          peak = Math.max(peak, afterEncode - base, heap() - base);
          if (back.length !== size) throw new Error("round trip lost bytes");
        }
        await native.invoke("offline_set_current_user", { username: "bench" });
        const put: number[] = [];
        const get: number[] = [];
        for (let r = 0; r < rounds; r++) {
          let t = performance.now();
          await store.attachmentPut({
            accountId: "__ovk__",
            folder: "INBOX",
            uid: String(r),
            partId: "2",
            size,
            data,
          });
          put.push(performance.now() - t);
          t = performance.now();
          const stored = await store.attachmentGet("__ovk__", "INBOX", String(r), "2", true);
          get.push(performance.now() - t);
          if (stored?.data?.length !== size) throw new Error("stored attachment lost bytes");
        }
        return { encode, decode, peak, put, get };
      },
      { size: SIZE, rounds: ROUNDS },
    );
    const line = (name: string, values: number[]) =>
      process.stdout.write(
        `offline bytes, chromium: ${name}: median ${median(values).toFixed(0)} ms ` +
          `(min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)})\n`,
      );
    line(`bytes to base64, ${MiB(SIZE)} MiB`, result.encode);
    line(`base64 to bytes, ${MiB(SIZE)} MiB`, result.decode);
    process.stdout.write(
      `offline bytes, chromium: heap held by one round trip: ${MiB(result.peak)} MiB\n`,
    );
    line(`attachmentPut through the harness, ${MiB(SIZE)} MiB`, result.put);
    line(`attachmentGet with data through the harness, ${MiB(SIZE)} MiB`, result.get);
    expect(result.put).toHaveLength(ROUNDS);
  } finally {
    await browser.close();
    await vite.close();
    await harness.stop();
  }
}, 300000);
