import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { engineAssets, sqlJsAssets } from "./engineAssets.ts";

const engineDir = fileURLToPath(new URL("../build/wasm/engine/", import.meta.url));

// The native host embeds dist/ and its page shell names the files, so the
// output names are fixed (no content hashes) and index.html stays at the root.
export default defineConfig({
  plugins: [vue(), tailwindcss(), engineAssets(engineDir), sqlJsAssets()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    rollupOptions: {
      // The index's flag store is its own file before any caller loads it.
      input: { index: "index.html", cacheDb: "src/mail/cache/cacheDb.ts" },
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
  },
});
