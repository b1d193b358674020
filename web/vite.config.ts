import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";

// The native host embeds dist/ and its page shell names the files, so the
// output names are fixed (no content hashes) and index.html stays at the root.
export default defineConfig({
  plugins: [vue()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.ts", "e2e/**/*.test.ts"],
  },
});
