// @vitest-environment node
// The offline mode in Chromium against the program's real native commands
// (testing/native-harness): the harness itself, the gate under the browser's
// offline switch, and the facade over a real offline store.
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

const NO_USER = "offline: no current user — call offline_set_current_user first";
const BUILD_FILE = new URL("../../build/native/build.ninja", import.meta.url);

let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let origin: string;
const consoleLines: string[] = [];

beforeAll(async () => {
  harness = await startNativeHarness();
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  context = await browser.newContext();
  await harness.installInto(context);
  page = await context.newPage();
  page.on("console", (message) => consoleLines.push(message.text()));
  await page.goto(`${origin}/e2e/offline/index.html`);
  await page.waitForFunction(() => window.norvaOffline !== undefined);
}, 120000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
}, 30000);

describe("the native-command harness", { timeout: 60000 }, () => {
  it("answers a call with JSON arguments", async () => {
    const root = await page.evaluate(() =>
      window.norvaOffline.native.invoke<string>("offline_root_path"),
    );
    expect(root.startsWith(harness.home + "/data/")).toBe(true);
    expect(root.endsWith("/offline")).toBe(true);
  });

  it("carries bytes as bytes, and refusals as their text", async () => {
    const texts = await page.evaluate(async () => {
      const { native } = window.norvaOffline;
      const fail = (p: Promise<unknown>) =>
        p.then(
          () => "resolved",
          (e: unknown) => e,
        );
      return Promise.all([
        fail(native.invoke("offline_body_get", new Uint8Array([1, 2, 3]))),
        fail(
          native.invoke("offline_body_get", { accountId: "__ovk__", folder: "INBOX", uid: "1" }),
        ),
        fail(native.invoke("no_such_command")),
        fail(native.invoke("plugin:app|version")),
      ]);
    });
    expect(texts).toEqual([
      "invalid args `accountId` for command `offline_body_get`: command offline_body_get " +
        "expected a value for key accountId but the IPC call used a bytes payload",
      NO_USER,
      "Command no_such_command not found",
      "command plugin:app|version is not available yet",
    ]);
  });

  it("refuses a call without the run's token", async () => {
    expect(await harness.call({ token: "forged", cmd: "offline_root_path", args: "{}" })).toEqual({
      ok: false,
      text: "IPC refused: only the application's own main frame may call native commands",
    });
  });

  it("delivers events from the test and from the page to every page", async () => {
    const other = await context.newPage();
    await other.goto(`${origin}/e2e/offline/index.html`);
    await other.waitForFunction(() => window.norvaOffline !== undefined);
    const listenOn = (p: Page) =>
      p.evaluate(async () => {
        const seen: unknown[] = [];
        (window as unknown as { seen: unknown[] }).seen = seen;
        await window.norvaOffline.native.listen("harness-check", (e) => seen.push(e.payload));
      });
    await Promise.all([listenOn(page), listenOn(other)]);
    await harness.emit("harness-check", { from: "test" });
    await page.evaluate(() => window.norvaOffline.native.emit("harness-check", { from: "page" }));
    for (const p of [page, other]) {
      await p.waitForFunction(() => (window as unknown as { seen: unknown[] }).seen.length === 2);
      expect(await p.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([
        { from: "test" },
        { from: "page" },
      ]);
    }
    expect(harness.events).toContainEqual({ event: "harness-check", payload: { from: "page" } });
    await other.close();
  });

  it("reaches the secret store and the clipboard of the private desktop with --desktop", async () => {
    const desktop = await startNativeHarness({ desktop: true });
    const desktopContext = await browser.newContext();
    try {
      await desktop.installInto(desktopContext);
      const p = await desktopContext.newPage();
      await p.goto(`${origin}/e2e/offline/index.html`);
      await p.waitForFunction(() => window.norvaOffline !== undefined);
      expect(
        await p.evaluate(async () => {
          const { invoke } = window.norvaOffline.native;
          await invoke("store_credential", { key: "harness", value: "kept" });
          return [
            await invoke("get_credential", { key: "harness" }),
            await invoke("copy_to_clipboard", { text: "copied" }),
          ];
        }),
      ).toEqual(["kept", null]);
    } finally {
      await desktopContext.close();
      await desktop.stop();
    }
  });

  it("is not part of the program's build", () => {
    // The link statements of both executables, as the native build runs them.
    const ninja = readFileSync(BUILD_FILE, "utf8");
    const linkOf = (target: string) => {
      const start = ninja.indexOf(`\nbuild ${target}: CXX_EXECUTABLE_LINKER`);
      expect(start).toBeGreaterThan(0);
      return ninja.slice(start, ninja.indexOf("\n\n", start));
    };
    expect(linkOf("testing/norva-native-harness")).toContain("native_harness.cpp.o");
    const program = linkOf("native/src/norva-offline");
    expect(program).not.toContain("native_harness");
    expect(program).not.toContain("norva_test_desktop");
  });
});

describe("the connection gate in Chromium", { timeout: 60000 }, () => {
  it("follows the browser's offline switch", async () => {
    const gateState = () =>
      page.evaluate(() => {
        const { gate } = window.norvaOffline;
        return [gate.connectionState.value, gate.lastReason.value];
      });
    await page.evaluate(() => window.norvaOffline.gate.installGateListeners());
    expect(await gateState()).toEqual(["online", null]);
    await context.setOffline(true);
    await page.waitForFunction(() => !window.norvaOffline.gate.isOnline.value);
    expect(await gateState()).toEqual(["offline", "navigator.offline"]);
    // The native commands still answer while the page cannot fetch.
    expect(await page.evaluate(() => window.norvaOffline.store.bodyStats().catch(String))).toBe(
      NO_USER,
    );
    await context.setOffline(false);
    await page.waitForFunction(() => window.norvaOffline.gate.isOnline.value);
    expect(await gateState()).toEqual(["online", "navigator.online"]);
  });

  it("starts offline in a page loaded while offline", async () => {
    const offline = await browser.newContext();
    // Served from here: the offline browser fetches nothing itself.
    await offline.route(`${origin}/**`, async (route) => {
      const response = await fetch(route.request().url());
      await route.fulfill({
        status: response.status,
        headers: Object.fromEntries(response.headers),
        body: Buffer.from(await response.arrayBuffer()),
      });
    });
    await offline.setOffline(true);
    const boot = await offline.newPage();
    await boot.goto(`${origin}/e2e/offline/index.html?boot`);
    await boot.waitForFunction(() => window.norvaOffline !== undefined);
    expect(
      await boot.evaluate(() => {
        const { gate } = window.norvaOffline;
        return [gate.connectionState.value, gate.lastReason.value];
      }),
    ).toEqual(["offline", "navigator.onLine=false at boot"]);
    await offline.close();
  });
});

describe("the offline store facade against the real store", { timeout: 60000 }, () => {
  it("rejects with the native text or falls back, before a user is chosen", async () => {
    const results = await page.evaluate(async () => {
      const { store } = window.norvaOffline;
      const fail = (p: Promise<unknown>) =>
        p.then(
          () => "resolved",
          (e: unknown) => e,
        );
      return {
        get: await fail(store.bodyGet("__ovk__", "INBOX", "1")),
        search: await store.bodySearch("anything"),
        count: await store.bodySearchCount("anything"),
        stamp: await store.getBackfillStamp("__ovk__", "INBOX"),
        many: (await store.bodyGetMany("__ovk__", "INBOX", ["1"])).size,
      };
    });
    expect(results).toEqual({ get: NO_USER, search: [], count: 0, stamp: null, many: 0 });
    for (const text of [
      "[offline] bodySearch failed:",
      "[offline] bodySearchCount failed:",
      "[bodies] getBackfillStamp failed:",
      "[bodies] bodyGetMany failed:",
    ]) {
      expect(consoleLines).toContain(`${text} ${NO_USER}`);
    }
  });

  it("keeps bodies, stamps and module items for the current user", async () => {
    await page.evaluate(() =>
      window.norvaOffline.native.invoke("offline_set_current_user", { username: "ann" }),
    );
    const results = await page.evaluate(async () => {
      const { store } = window.norvaOffline;
      const A = "__ovk__";
      await store.bodyPut(
        A,
        "INBOX",
        "1",
        "<p>Quarterly budget</p>",
        null,
        null,
        '{"attachments":[]}',
      );
      await store.bodyPut(A, "INBOX", "2", null, "plain budget text", null, "{}");
      await store.setBackfillStamp(A, "INBOX", "sync-42");
      await store.modulePut("notes", A, "n1", "<note/>", '{"title":"t"}', 1700000000000);
      await store.modulePut("tasks", A, "t1", "<task/>");
      const stored = await store.bodyGet(A, "INBOX", "1");
      return {
        stored: stored && { ...stored, fetchedAt: typeof stored.fetchedAt },
        absent: await store.bodyGet(A, "INBOX", "99"),
        has: [await store.bodyHas(A, "INBOX", "1"), await store.bodyHas(A, "INBOX", "99")],
        missing: await store.bodyMissingUids(A, "INBOX", ["1", "2", "3"]),
        many: [...(await store.bodyGetMany(A, "INBOX", ["2", "3"])).entries()],
        count: await store.bodySearchCount("budget"),
        hits: (await store.bodySearch("budget", { folder: "INBOX" })).length,
        stats: await store.bodyStats(),
        stamp: await store.getBackfillStamp(A, "INBOX"),
        note: await store.moduleGet("notes", A, "n1"),
        tasks: await store.moduleGetAll("tasks", A),
        modules: await store.moduleStats(),
        deleted: [
          await store.bodyDelete(A, "INBOX", "1"),
          await store.bodyDeleteBatch(A, "INBOX", ["2", "3"]),
          await store.moduleDelete("tasks", A, "t1"),
        ],
      };
    });
    expect(results).toEqual({
      stored: {
        html: "<p>Quarterly budget</p>",
        fetchedAt: "number",
        htmlBytes: 23,
        textBytes: 0,
        headersJson: '{"attachments":[]}',
      },
      absent: null,
      has: [true, false],
      missing: ["3"],
      many: [["2", { text: "plain budget text", headersJson: "{}" }]],
      count: 2,
      hits: 2,
      stats: { count: 2, bytes: expect.any(Number) },
      stamp: "sync-42",
      note: {
        itemId: "n1",
        raw: "<note/>",
        parsedJson: '{"title":"t"}',
        serverMtime: 1700000000000,
        dirty: false,
      },
      tasks: [{ itemId: "t1", raw: "<task/>", dirty: false }],
      modules: { contacts: 0, calendar: 0, notes: 1, tasks: 1 },
      deleted: [true, 1, true],
    });
  });

  it("gives back attachments, blobs and files byte for byte", async () => {
    const sizes = [0, 1, 32767, 32768, 32769, 3 * 1024 * 1024];
    const results = await page.evaluate(async (sizes) => {
      const { store } = window.norvaOffline;
      const hex = (buffer: ArrayBuffer) =>
        [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");
      const out = [];
      for (const size of sizes) {
        const data = new Uint8Array(size);
        for (let i = 0; i < size; i += 65536) {
          crypto.getRandomValues(data.subarray(i, Math.min(size, i + 65536)));
        }
        const same = (back?: Uint8Array | null) =>
          !!back && back.length === size && back.every((b, i) => b === data[i]);
        const digest = hex(await crypto.subtle.digest("SHA-256", data));
        const uid = String(size);
        const sha = await store.attachmentPut({
          accountId: "__ovk__",
          folder: "INBOX",
          uid,
          partId: "2",
          filename: "random.bin",
          size,
          data,
        });
        const withData = await store.attachmentGet("__ovk__", "INBOX", uid, "2", true);
        const withoutData = await store.attachmentGet("__ovk__", "INBOX", uid, "2");
        const fileSha = await store.filePut({ path: `/random/${uid}`, size, data: data.buffer });
        const file = await store.fileGet(`/random/${uid}`, true);
        out.push({
          size,
          digests: sha === digest && fileSha === digest,
          attachment: same(withData?.data),
          blob: same(await store.blobGet(sha)),
          file: same(file?.data),
          meta: { ...withoutData, sha256: withoutData?.sha256 === digest },
          has: await store.attachmentHas("__ovk__", "INBOX", uid, "2"),
          fileHas: await store.fileHas(`/random/${uid}`),
        });
      }
      return out;
    }, sizes);
    expect(results).toEqual(
      sizes.map((size) => ({
        size,
        digests: true,
        attachment: true,
        blob: true,
        file: true,
        meta: { filename: "random.bin", size, sha256: true },
        has: true,
        fileHas: true,
      })),
    );
  }, 120000);

  it("sizes the store in the inventory snapshot", async () => {
    const snapshot = await page.evaluate(() => window.norvaOffline.inventorySnapshot());
    expect(snapshot).toMatchObject({
      attachments: { count: 6, uniqueBlobs: 6 },
      files: { count: 6, uniqueBlobs: 6 },
      blobs: { count: 6 },
      modules: { contacts: 0, calendar: 0, notes: 1, tasks: 0 },
      quotaBytes: 5000 * 1024 * 1024,
    });
    expect(snapshot.root.startsWith(harness.home)).toBe(true);
    expect(snapshot.blobs.bytes).toBeGreaterThan(3 * 1024 * 1024);
    expect(snapshot.totalBytes).toBe(
      snapshot.bodiesDb.bytes + snapshot.outboxDbBytes + snapshot.blobs.bytes,
    );
    expect(snapshot.overQuotaBytes).toBe(snapshot.totalBytes - snapshot.quotaBytes);
  });

  it("serves stored bodies offline-first, tombstones and store errors as misses", async () => {
    const read = async () =>
      page.evaluate(async () => {
        const { offlineFirst } = window.norvaOffline;
        const reader = offlineFirst.useOfflineFirst();
        return {
          body: await reader.body("INBOX", "10"),
          tombstone: await reader.body("INBOX", "11"),
          required: await offlineFirst.requireCachedBody("INBOX", "11").then(
            () => "resolved",
            (e: Error) => `${e.name}: ${e.message}`,
          ),
        };
      });
    await page.evaluate(async () => {
      const { config, store } = window.norvaOffline;
      config.config.enabled = true;
      await store.bodyPut("__ovk__", "INBOX", "10", "<b>kept</b>", "kept");
      await store.bodyPut("__ovk__", "INBOX", "11", null, null);
    });
    const cached = { source: "cache", html: "<b>kept</b>", text: "kept" };
    const missing = "OfflineError: body INBOX:11 not in cache and network unavailable";
    expect(await read()).toEqual({
      body: cached,
      tombstone: { source: "network" },
      required: missing,
    });
    await context.setOffline(true);
    await page.waitForFunction(() => !window.norvaOffline.gate.isOnline.value);
    expect(await read()).toEqual({
      body: cached,
      tombstone: { source: "offline", unavailable: true },
      required: missing,
    });
    // Without a current user the store fails: a miss, not an error.
    await page.evaluate(() => window.norvaOffline.native.invoke("offline_clear_current_user"));
    expect((await read()).body).toEqual({ source: "offline", unavailable: true });
    await context.setOffline(false);
  });
});

describe("outside the desktop shell", { timeout: 60000 }, () => {
  it("fails every call with OfflineError", async () => {
    const plain = await browser.newPage();
    await plain.goto(`${origin}/e2e/offline/index.html`);
    await plain.waitForFunction(() => window.norvaOffline !== undefined);
    expect(
      await plain.evaluate(async () => {
        const { store } = window.norvaOffline;
        return [store.isShellRuntime(), await store.bodyStats().catch((e: Error) => e.name)];
      }),
    ).toEqual([false, "OfflineError"]);
    await plain.close();
  });
});
