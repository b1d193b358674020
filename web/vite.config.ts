import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { engineAssets } from "./engineAssets.ts";

const engineDir = fileURLToPath(new URL("../build/wasm/engine/", import.meta.url));

// The native host embeds dist/ and its page shell names the files, so the
// output names are fixed (no content hashes) and index.html stays at the root.
export default defineConfig({
  plugins: [vue(), tailwindcss(), engineAssets(engineDir)],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    rollupOptions: {
      // The index's flag store and the live enrichment are their own files
      // before any caller loads them.
      input: {
        index: "index.html",
        cacheDb: "src/mail/cache/cacheDb.ts",
        liveEnrichment: "src/mail/sync/liveEnrichment.ts",
      },
      output: {
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  // The engine tests load the engine's build output the way the page does.
  server: { fs: { allow: [".", "../build"] } },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.ts", "e2e/**/*.test.ts"],
    // The suites share the machine with the native tests and the browsers:
    // a slow moment must not read as a failure.
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
