// The file storage's heavy paths against the test server on loopback:
// listFiles of a 5,000-entry folder (reply splitting, processListFiles in the
// engine, locale sort, mirror hand-off), and the base64 step of a 50 MiB
// upload with the memory it takes. Medians over several runs.
import { expect, it, vi } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { bytesToBase64 } from "../../web/src/core/base64";
import { initEngine } from "../../web/src/core/engine";
import { initZENROClient } from "../../web/src/core/client";
import { listFiles, uploadFile } from "../../web/src/files/storage";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";

const ENTRIES = 5000;
const UPLOAD_BYTES = 50 * 1024 * 1024;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
const mb = (bytes: number) => (bytes / 1024 / 1024).toFixed(0) + " MB";

/** A fileList answer of n entries, made once so the server's share is only sending it. */
function listingReply(id: string): string {
  const parts: string[] = [];
  for (let i = 0; i < ENTRIES; i++) {
    const dir = i % 10 === 0;
    parts.push(
      `<file id="${id}" fileName="${dir ? "Folder" : "Ääfile"} ${ENTRIES - i}${dir ? "" : ".txt"}" ` +
        `type="${dir ? "directory" : "file"}" size="${i * 13}" timeModified="20261217T101010"` +
        (i % 7 === 0 ? ` accessPwd="k3Y${i}"/>` : "/>"),
    );
  }
  return parts.join("");
}

it("reports the file storage figures", async () => {
  for (const level of ["log", "warn", "error", "info"] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
  serveEngineFrom(engineDir);
  await initEngine();
  vi.unstubAllGlobals();
  const server = await startZenroServer();
  const figures: string[] = [];
  try {
    await initZENROClient({ baseUrl: server.url }).login("ann", "ann-pass");
    const cached = new Map<string, string>();
    server.handlers.fileList = ({ id }) => {
      if (!cached.has(id)) cached.set(id, listingReply(id));
      return cached.get(id)!;
    };
    const times: number[] = [];
    for (let run = 0; run < 12; run++) {
      const start = performance.now();
      const entries = await listFiles("/docs");
      times.push(performance.now() - start);
      expect(entries).toHaveLength(ENTRIES);
    }
    figures.push(`listFiles of ${ENTRIES} entries: median ${median(times.slice(2)).toFixed(1)} ms`);

    const bytes = new Uint8Array(UPLOAD_BYTES).map((_, i) => (i * 2654435761) >>> 24);
    const encode: number[] = [];
    let peak = 0;
    for (let run = 0; run < 5; run++) {
      globalThis.gc?.();
      const before = process.memoryUsage();
      const start = performance.now();
      const text = bytesToBase64(bytes);
      encode.push(performance.now() - start);
      const after = process.memoryUsage();
      peak = Math.max(peak, after.rss - before.rss, after.heapUsed - before.heapUsed);
      expect(text.length).toBe(Math.ceil(UPLOAD_BYTES / 3) * 4);
    }
    figures.push(
      `base64 of 50 MiB: median ${median(encode).toFixed(0)} ms, memory growth up to ${mb(peak)}`,
    );

    const upload: number[] = [];
    for (let run = 0; run < 3; run++) {
      const start = performance.now();
      await uploadFile("/docs/big.bin", new Blob([bytes]));
      upload.push(performance.now() - start);
    }
    figures.push(
      `uploadFile of 50 MiB (read, base64, request): median ${median(upload).toFixed(0)} ms`,
    );
    expect(server.files.node("ann", "/docs/big.bin")!.bytes.length).toBe(UPLOAD_BYTES);
  } finally {
    await server.close();
  }
  process.stdout.write(figures.map((f) => `[files bench] ${f}\n`).join(""));
}, 600000);
