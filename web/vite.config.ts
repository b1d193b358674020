import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { engineAssets, sqlJsAssets } from "./engineAssets.ts";
import { shellAssets } from "./shellAssets.ts";

const engineDir = fileURLToPath(new URL("../build/wasm/engine/", import.meta.url));

const ROUTE_MODULES = [
  "LoginView",
  "MailView",
  "CalendarView",
  "FilesView",
  "NotesView",
  "TasksView",
  "SettingsView",
  "FeedbackView",
  "MailingListsView",
];
// The window shell's interface modules, under the names the page's host knows.
const SHELL_MODULES = {
  window: "src/core/native/window.ts",
  app2: "src/core/native/app.ts",
  index: "src/core/native/autostart.ts",
};
const routeModule = (name: string) => `src/app/routeModules/${name}.ts`;
// The index's flag store, the live enrichment and the files mirror are their
// own files before any caller loads them.
const OWN_ENTRIES = {
  cacheDb: "src/mail/cache/cacheDb.ts",
  liveEnrichment: "src/mail/sync/liveEnrichment.ts",
  filesSync: "src/files/filesSync.ts",
};
const SEPARATE_FILES = [
  ...ROUTE_MODULES.map(routeModule),
  ...Object.values(SHELL_MODULES),
  ...Object.values(OWN_ENTRIES),
];

// The native host embeds dist/ and its page shell names the files: one
// directory, fixed names. Everything but the route and shell modules goes into
// app.js, which those modules import from.
export default defineConfig({
  plugins: [vue(), tailwindcss(), shellAssets(), engineAssets(engineDir), sqlJsAssets()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "",
    modulePreload: false,
    rollupOptions: {
      input: {
        // Its own script is empty: the page loads the chunk "app".
        page: "index.html",
        ...OWN_ENTRIES,
        ...Object.fromEntries(ROUTE_MODULES.map((name) => [name, routeModule(name)])),
        ...SHELL_MODULES,
      },
      preserveEntrySignatures: "strict",
      output: {
        entryFileNames: "[name].js",
        chunkFileNames: "[name].js",
        // One style sheet, under the name the page shell gives it.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith(".css")) ? "index.css" : "[name][extname]",
        manualChunks: (id) =>
          SEPARATE_FILES.some((file) => id.endsWith(file)) ? undefined : "app",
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
