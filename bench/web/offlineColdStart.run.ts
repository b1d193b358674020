// @vitest-environment node
// The start without the server in headless Chromium over the native commands
// (testing/native-harness): 50,000 cached messages in 100 folders, the
// stored server not answering; navigation start to the first row of the
// last folder's list, over 5 loads of the page (served by Vite, warm).
import { expect, it } from "vitest";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";
import { engineFilesPlugin } from "../../web/tests/helpers/engineServer";
import { shellAssets } from "../../web/shellAssets";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const FOLDERS = 100;
const PER_FOLDER = 500;
const LOADS = 5;

// Runs in the page: fills the desktop cache and the snapshots as a session would have left them.
const SEED = `(async ({ folders, perFolder, server }) => {
  const cache = await import("/src/mail/cache/desktopCache.ts");
  if (!(await cache.initDesktopCache("ann"))) throw new Error("no desktop cache");
  const names = Array.from({ length: folders }, (_, i) => (i === 0 ? "INBOX" : "Folder " + i));
  for (const folder of names) {
    const rows = [];
    for (let n = 1; n <= perFolder; n++) {
      rows.push({
        uid: String(n),
        subject: folder + " message " + n,
        from: "Bob <bob@example.test>",
        to: "ann@example.test",
        date: new Date(Date.UTC(2026, 0, 1) + n * 60000).toISOString(),
        flags: n % 3 ? ["Seen"] : [],
        size: 2048,
      });
    }
    cache.cacheDesktopEmails(folder, rows);
  }
  await cache.saveDesktopCache();
  const tree = names.map((path) => ({ path, name: path, messages: perFolder, unseen: 0, type: "folder", children: [] }));
  localStorage.setItem("norva-offline-config", JSON.stringify({ enabled: true }));
  localStorage.setItem("norva-offline-sync-reset-version", "2026-08-23-server-upgrade-sync-reset-v2-wipe-wasm");
  localStorage.setItem("norva-desktop-credentials", JSON.stringify({ server, username: "ann" }));
  localStorage.setItem("norva-offline-mailboxes-ann", JSON.stringify(tree));
  localStorage.setItem("norva-offline-last-folder-ann", "INBOX");
  localStorage.setItem("norva-offline-last-user", "ann");
  return cache.getDesktopCacheStats();
})`;

it("reports the offline cold start with 50,000 cached messages", async () => {
  // A server address nobody answers on: the port of a test server just stopped.
  const gone = await startZenroServer();
  const deadServer = gone.url;
  await gone.close();
  const harness = await startNativeHarness();
  const { vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    shellAssets(),
    engineFilesPlugin("/"),
  ]);
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1440, height: 800 } });
    await harness.installInto(context);
    await context.addInitScript((serverUrl) => {
      (window as { NORVA_CONFIG?: object }).NORVA_CONFIG = { serverUrl };
    }, deadServer);
    const setup = await context.newPage();
    await setup.goto(`${origin}/index.html#/login`, { timeout: 180000 });
    await setup.waitForSelector("#login-form", { timeout: 180000 });
    const stats = await setup.evaluate<{ emailCount: number; folderCount: number }>(
      `${SEED}(${JSON.stringify({
        folders: FOLDERS,
        perFolder: PER_FOLDER,
        server: deadServer,
      })})`,
    );
    expect(stats).toEqual({ emailCount: FOLDERS * PER_FOLDER, folderCount: FOLDERS });
    await setup.close();

    const rounds: number[] = [];
    for (let i = 0; i < LOADS; i++) {
      const page = await context.newPage();
      const trace: string[] = [];
      page.on("console", (m) => {
        if (/^\[BOOT-TRACE\].*(Credentials pre-loaded|app.mount start)/.test(m.text()))
          trace.push(m.text());
      });
      await page.goto(`${origin}/index.html`);
      await page.waitForFunction(
        () => document.querySelector("[data-view=mail] [data-uid]") !== null,
        undefined,
        { timeout: 120000, polling: "raf" },
      );
      rounds.push(await page.evaluate(() => performance.now()));
      process.stdout.write(`load ${i + 1}: ${trace.join(" · ")}\n`);
      await page.close();
    }
    const sorted = [...rounds].sort((a, b) => a - b);
    process.stdout.write(
      `offline cold start, ${FOLDERS * PER_FOLDER} messages in ${FOLDERS} folders: navigation start ` +
        `to the first row: median ${sorted[LOADS >> 1].toFixed(0)} ms ` +
        `(min ${sorted[0].toFixed(0)}, max ${sorted[LOADS - 1].toFixed(0)})\n`,
    );
    expect(rounds).toHaveLength(LOADS);
  } finally {
    await browser.close();
    await vite.close();
    await harness.stop();
  }
}, 600000);
