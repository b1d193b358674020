// Lint rules for the front end, its tests and benchmarks, the ZENRO test
// server, and the engine's glue and Node tests. Patterns are relative to the
// repository root (see eslint.config.mjs there). Formatting is Prettier's job.
import { fileURLToPath } from "node:url";
import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import vue from "eslint-plugin-vue";
import globals from "globals";
import tseslint from "typescript-eslint";

const root = fileURLToPath(new URL("..", import.meta.url));

const typed = [
  "web/src/**/*.{ts,vue}",
  "web/tests/**/*.ts",
  "web/e2e/**/*.ts",
  "web/*.config.ts",
  "bench/web/**/*.ts",
  "testing/zenro-server/*.mjs",
];

export default tseslint.config(
  { ignores: ["**/node_modules/", "**/dist/", "build/"] },
  js.configs.recommended,
  {
    files: ["**/*.{js,mjs}"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Served as is to the page.
    files: ["web/public/**/*.js"],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    files: typed,
    extends: [...tseslint.configs.recommendedTypeChecked, ...vue.configs["flat/recommended"]],
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: {
        // The server's own project checks its JavaScript; web's covers the rest.
        project: ["testing/zenro-server/tsconfig.json", "web/tsconfig.json"],
        tsconfigRootDir: root,
        parser: tseslint.parser,
        extraFileExtensions: [".vue"],
      },
    },
    rules: {
      // Fakes and defaults implement promise-returning interfaces without awaiting.
      "@typescript-eslint/require-await": "off",
      // Element attributes are typed "text or child list"; String() on them is deliberate.
      "@typescript-eslint/no-base-to-string": "off",
      "@typescript-eslint/restrict-template-expressions": "off",
      // A leading underscore marks a parameter kept for the caller's signature.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["web/tests/**/*.ts", "web/e2e/**/*.ts"],
    rules: {
      // Vitest's asymmetric matchers (expect.any, expect.stringMatching) are typed any.
      "@typescript-eslint/no-unsafe-assignment": "off",
      // A test may define the small components it mounts side by side.
      "vue/one-component-per-file": "off",
    },
  },
  prettier,
);
