// @vitest-environment node
// The production build: the page shell's asset set with fixed names in one
// directory, the page's elements in their order, and modules that import
// from the application module.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { JSDOM } from "jsdom";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const WEB = new URL("../..", import.meta.url).pathname;
const ROUTE_MODULES = [
  "LoginView.js",
  "MailView.js",
  "CalendarView.js",
  "FilesView.js",
  "NotesView.js",
  "TasksView.js",
  "SettingsView.js",
  "FeedbackView.js",
  "MailingListsView.js",
];
const SHELL_MODULES = ["window.js", "app2.js", "index.js"];
const SHELL_SET = [
  "index.html",
  "app.js",
  "index.css",
  "fullcalendar.min.js",
  ...ROUTE_MODULES,
  ...SHELL_MODULES,
  "norva.svg",
  "logo.png",
  "norva-config.js",
];
// Loaded at run time by the engine loader, the mail cache and the local
// index; the server's entry-page script travels with the assets.
const RUNTIME_FILES = [
  "entry.wovk",
  "wopi.wovk",
  "norva_engine.js",
  "norva_engine_bg.wasm",
  "cacheDb.js",
  "liveEnrichment.js",
  "filesSync.js",
  "sql-wasm-browser.js",
  "sql-wasm.wasm",
];

let out: string;
const read = (name: string) => readFileSync(path.join(out, name), "utf8");

beforeAll(async () => {
  out = mkdtempSync(path.join(tmpdir(), "norva-dist-"));
  await build({
    root: WEB,
    configFile: path.join(WEB, "vite.config.ts"),
    logLevel: "silent",
    build: { outDir: out, emptyOutDir: true },
  });
}, 180000);

afterAll(() => rmSync(out, { recursive: true, force: true }));

describe("production build", () => {
  it("emits exactly the shell's asset set and the run-time files, in one directory", () => {
    expect(readdirSync(out).sort()).toEqual([...SHELL_SET, ...RUNTIME_FILES].sort());
  });

  it("writes the page with its elements in order", () => {
    const doc = new JSDOM(read("index.html")).window.document;
    expect(doc.documentElement.lang).toBe("en");
    expect(read("index.html")).toMatch(/^<!doctype html>/i);
    const head = [...doc.head.children].map((e) => {
      const attrs = [...e.attributes].map((a) => `${a.name}=${a.value}`).join(" ");
      return (
        `${e.tagName.toLowerCase()} ${attrs}`.trim() +
        (e.tagName === "TITLE" ? ` ${e.textContent}` : "")
      );
    });
    expect(head).toEqual([
      "meta charset=UTF-8",
      "link rel=icon type=image/svg+xml href=./norva.svg",
      "meta name=viewport content=width=device-width, initial-scale=1.0",
      "title norva",
      "script src=./fullcalendar.min.js",
      "script type=module crossorigin= src=./app.js",
      "link rel=stylesheet crossorigin= href=./index.css",
    ]);
    expect(doc.body.innerHTML.trim()).toBe('<div id="app"></div>');
  });

  it.each([...ROUTE_MODULES, ...SHELL_MODULES])(
    "%s imports from the application module only",
    (name) => {
      const imports = [...read(name).matchAll(/from\s*"([^"]+)"/g)].map((m) => m[1]);
      expect(new Set(imports)).toEqual(new Set(["./app.js"]));
    },
  );

  it("loads the files mirror from its own file, which imports from the application module", () => {
    expect(/import\([`"']\.\/filesSync\.js[`"']\)/.test(read("app.js"))).toBe(true);
    const imports = [...read("filesSync.js").matchAll(/from\s*"([^"]+)"/g)].map((m) => m[1]);
    expect(new Set(imports)).toEqual(new Set(["./app.js"]));
  });

  it("ships the pinned calendar library and the deployment configuration", () => {
    expect(read("fullcalendar.min.js")).toContain("FullCalendar");
    expect(read("fullcalendar.min.js")).toMatch(/v6\.1\.22/);
    expect(read("norva-config.js")).toContain(
      "VELMORA_CONFIG = { serverUrl: window.location.origin }",
    );
    expect(read("index.css")).toContain(".btn-session-signin");
    expect(read("entry.wovk")).toContain("function SysEntry()");
    expect(read("wopi.wovk")).toBe(
      readFileSync(path.join(WEB, "../server-scripts/wopi.wovk"), "utf8"),
    );
  });
});
