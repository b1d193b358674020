// @vitest-environment node
// The access-rights tab in headless Chromium when the helper answers with
// 5,000 shares (4,000 files and 1,000 mail folders, each shared with two
// users): the time from opening the tab until the frame that shows every
// share. The same opening with no shares is the baseline (sign-in, engine,
// preferences); the difference is normalising the answer and rendering it.
import { expect, it } from "vitest";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";
import { engineFilesPlugin } from "../../web/tests/helpers/engineServer";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const FILES = 4000;
const FOLDERS = 1000;
const ROUNDS = 3;

declare global {
  interface Window {
    accessRights: { open(server: string, user: string, password: string): Promise<void> };
  }
}

it("reports opening the access-rights tab with 5,000 shares", async () => {
  const zenro = await startZenroServer();
  const { vite, origin } = await startPageServer([
    vue(),
    tailwindcss(),
    engineFilesPlugin("/e2e/accessRights/"),
  ]);
  const browser = await launchChromium();
  try {
    const ann = zenro.users.get("ann") as unknown as Record<string, unknown>;
    const page = await browser.newPage({ viewport: { width: 900, height: 900 } });
    page.setDefaultTimeout(300_000);
    await page.goto(`${origin}/e2e/accessRights/index.html`);
    await page.waitForSelector("body[data-ready]");

    const openUntilShown = (count: number) =>
      page.evaluate(
        async ({ url, count }) => {
          const start = performance.now();
          await window.accessRights.open(url, "ann", "ann-pass");
          const selector =
            count === 0 ? "[data-empty]" : "[data-section=shared-by-me] [data-share]";
          for (;;) {
            const shown = document.querySelectorAll(selector).length;
            if (count === 0 ? shown > 0 : shown === count) break;
            await new Promise((resolve) => requestAnimationFrame(resolve));
          }
          await new Promise((resolve) => requestAnimationFrame(resolve));
          return performance.now() - start;
        },
        { url: zenro.url, count },
      );

    const rounds = async (count: number) => {
      const times: number[] = [];
      for (let i = 0; i < ROUNDS; i++) times.push(await openUntilShown(count));
      return times.sort((a, b) => a - b);
    };

    ann.fileShares = [];
    const empty = await rounds(0);

    ann.fileShares = Array.from({ length: FILES }, (_, i) => ({
      path: `/projects/p${Math.floor(i / 100)}/file-${i}.odt`,
      sharedWith: [
        { identity: "bob", rights: "lr" },
        { identity: `user${i % 50}@example.test`, rights: "lrswid" },
      ],
    }));
    for (let i = 0; i < FOLDERS; i++) {
      const folder = zenro.mail.createFolder("ann", { path: `Shared/F${i}` });
      zenro.acl.setMailboxRights(folder, "bob", "lrs");
      zenro.acl.setMailboxRights(folder, "cara", "lrsw");
    }
    const full = await rounds(FILES + FOLDERS);
    // The helper's answer alone (a string: the test runner would rewrite an import()).
    const fetchOnly = await page.evaluate(`(async () => {
      const sharing = await import("/src/settings/sharing/index.ts");
      const start = performance.now();
      await sharing.getMyShares();
      return performance.now() - start;
    })()`);

    const median = (times: number[]) => times[Math.floor(times.length / 2)];
    process.stdout.write(
      `access-rights tab: ${FILES + FOLDERS} shares shown in median ${median(full).toFixed(0)} ms ` +
        `(min ${full[0].toFixed(0)}, max ${full[full.length - 1].toFixed(0)}); ` +
        `no shares ${median(empty).toFixed(0)} ms; ` +
        `normalising and rendering ${(median(full) - median(empty)).toFixed(0)} ms; ` +
        `the helper's answer alone ${Number(fetchOnly).toFixed(0)} ms\n`,
    );
    expect(full).toHaveLength(ROUNDS);
  } finally {
    await browser.close();
    await vite.close();
    await zenro.close();
  }
}, 900_000);
