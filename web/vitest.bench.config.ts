import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";

// Benchmarks of the front end live in the repository's bench/ folder; they
// resolve their packages from this project.
const modules = (name: string) => fileURLToPath(new URL(`./node_modules/${name}`, import.meta.url));

export default defineConfig({
  root: "..",
  // Benchmarks that mount the components compile them as the page does.
  plugins: [vue()],
  server: { fs: { allow: [".."] } },
  resolve: {
    alias: {
      "playwright-core": modules("playwright-core"),
      vite: modules("vite"),
      pinia: modules("pinia"),
      vue: modules("vue"),
      "vue-router": modules("vue-router"),
      "@vitejs/plugin-vue": modules("@vitejs/plugin-vue"),
      "@tailwindcss/vite": modules("@tailwindcss/vite"),
    },
  },
  test: {
    environment: "jsdom",
    include: ["bench/web/**/*.run.ts"],
    benchmark: { include: ["bench/web/**/*.bench.ts"] },
  },
});
