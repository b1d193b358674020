// @vitest-environment node
// The composer window in headless Chromium: typing with a large quoted
// original and many recipients.
import tailwindcss from "@tailwindcss/vite";
import vue from "@vitejs/plugin-vue";
import type { PluginOption } from "vite";
import { expect, it } from "vitest";
import { runBenchPage } from "./chromiumPage";

const PAGE_DIR = new URL("./composer/", import.meta.url).pathname;
const WEB_MODULE = new URL("../../web/src/env.d.ts", import.meta.url).pathname;

// The page mounts the window itself: its packages resolve as the web project's own.
const webPackages: PluginOption = {
  name: "web-packages",
  async resolveId(id, importer) {
    if (!importer?.startsWith(PAGE_DIR) || id.startsWith(".") || id.startsWith("/")) return null;
    return this.resolve(id, WEB_MODULE, { skipSelf: true });
  },
};

it("reports the time per keystroke in Chromium", async () => {
  const result = await runBenchPage("bench/web/composer/index.html", 170000, [
    vue(),
    tailwindcss(),
    webPackages,
  ]);
  expect(Object.keys(result)).toHaveLength(1);
}, 180000);
