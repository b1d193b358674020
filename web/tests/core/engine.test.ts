import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { engineDir, serveEngineFrom } from "../helpers/engineFiles";

type Engine = typeof import("../../src/core/engine");

/** A fresh copy of the loader, as on a new page. */
async function freshEngine(): Promise<Engine> {
  vi.resetModules();
  return import("../../src/core/engine");
}

const item = (uid: string, children: object[]) => ({
  _tagName: "item",
  UID: uid,
  _children: children,
});
const dated = item("5", [
  { _tagName: "Subject", _text: "Hello" },
  { _tagName: "INTERNALDATE", _text: "x", localTime: "20260118T201547" },
]);

beforeEach(() => {
  document.head.innerHTML = "";
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("engine loader", () => {
  it("refuses every call before loading", async () => {
    const engine = await freshEngine();
    expect(engine.isEngineReady()).toBe(false);
    expect(() => engine.getWasm()).toThrow("WASM engine not initialized — call initEngine() first");
    expect(() => engine.parseEmailSummaries([], "INBOX")).toThrow(engine.ENGINE_NOT_INITIALIZED);
    expect(() => engine.processPrefsResponse("[]")).toThrow(engine.ENGINE_NOT_INITIALIZED);
  });

  it("loads both files once from the scripts' directory for concurrent calls", async () => {
    const engine = await freshEngine();
    const fetched = serveEngineFrom(engineDir);
    await Promise.all([engine.initEngine(), engine.initEngine()]);
    await engine.initEngine();
    expect(fetched).toEqual([pathToFileURL(path.join(engineDir, "norva_engine_bg.wasm")).href]);
    expect(engine.isEngineReady()).toBe(true);
    expect(engine.engineVersion()).toMatch(/^\d+\.\d+\.\d+$/);
  });

  it("keeps a failed load and answers it again", async () => {
    const empty = await mkdtemp(path.join(engineDir, "../engine-test-"));
    try {
      const engine = await freshEngine();
      serveEngineFrom(empty);
      const first = engine.initEngine();
      await expect(first).rejects.toThrow();
      expect(engine.initEngine()).toBe(first);
      expect(console.error).toHaveBeenCalledTimes(1);
      expect(vi.mocked(console.error).mock.calls[0][0]).toBe(
        "[Engine] Failed to initialize WASM engine:",
      );
      expect(() => engine.getWasm()).toThrow(engine.ENGINE_NOT_INITIALIZED);
    } finally {
      await rm(empty, { recursive: true });
    }
  });
});

describe("engine wrappers against the real module", () => {
  let engine: Engine;
  beforeEach(async () => {
    engine = await freshEngine();
    serveEngineFrom(engineDir);
    await engine.initEngine();
  });

  it("repairs the dates of summaries; an empty date becomes now", () => {
    const before = Date.now();
    const [withDate, withoutDate] = engine.parseEmailSummaries<{ date: Date; subject: string }>(
      [dated, item("6", [{ _tagName: "Subject", _text: "No date" }])],
      "INBOX",
    );
    expect(withDate.date).toBeInstanceOf(Date);
    expect(withDate.date.getTime()).toBe(new Date("2026-01-18T20:15:47").getTime());
    expect(withoutDate.date).toBeInstanceOf(Date);
    expect(withoutDate.date.getTime()).toBeGreaterThanOrEqual(before);
    const single = engine.parseEmailSummary<{ date: Date }>(dated, "INBOX");
    expect(single?.date).toBeInstanceOf(Date);
  });

  it("answers null for a summary the engine skips or fails, logging the failure once", () => {
    expect(engine.parseEmailSummary({ _tagName: "a", x: "1" }, "INBOX")).toBeNull();
    expect(engine.parseEmailSummary({ _text: "x" }, "INBOX")).toBeNull();
    expect(engine.parseEmailSummary({ _text: "y" }, "INBOX")).toBeNull();
    expect(console.error).toHaveBeenCalledTimes(1);
    expect(vi.mocked(console.error).mock.calls[0][0]).toBe(
      "[Engine] parseEmailSummary WASM error:",
    );
  });

  it("answers null for a folder without metadata and a list of dirty folders", () => {
    expect(engine.cacheInit("ann")).toBe(true);
    expect(engine.cacheGetFolderMeta("Nowhere")).toBeNull();
    expect(engine.cacheDirtyFolders()).toEqual(expect.any(Array));
    engine.cacheShutdown();
  });

  it("reaches rights, owners and one-time codes under the bridge's names", () => {
    expect(engine.parseRightsString("lrx")).toEqual(["l", "r"]);
    expect(engine.hasRight("lrs", "r")).toBe(true);
    expect(engine.getOwnerFromPath("~anna/Docs")).toBe("anna");
    expect(engine.getOwnerFromPath("~/Docs")).toBeNull();
    expect(engine.wasmGenerateTotpSecret()).toMatch(/^[A-Z2-7]{16}$/);
    expect(engine.wasmVerifyTotpCode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "12345", 1)).toBe(false);
    expect(engine.processTotpSetup('[{"_text":"qr"}]')).toBe("qr");
  });

  it("reaches calendar events, rules and tasks under the bridge's names", () => {
    const vtodo = { _tagName: "vtodo", _children: [{ _tagName: "summary", _text: "Old" }] };
    expect(
      engine.parseCalendarEvents([{ _tagName: "event", dateFrom: "20260118" }], "Cal"),
    ).toEqual([expect.objectContaining({ dtStart: "20260118", allDay: true, calendar: "Cal" })]);
    expect(engine.parseFullEvent({ _tagName: "vevent", rrule: "COUNT=2" }, "Cal")).toEqual(
      expect.objectContaining({ recurrence: { frequency: "DAILY", count: 2 } }),
    );
    expect(engine.parseRrule("")).toBeNull();
    expect(engine.buildRrule('{"frequency":"WEEKLY","interval":2}')).toBe("FREQ=WEEKLY;INTERVAL=2");
    expect(engine.buildICalXml("{}")).toBe("");
    expect(engine.parseTasks([{ _tagName: "task" }], "Tasks")).toEqual([
      expect.objectContaining({ summary: "Untitled Task", mailbox: "Tasks" }),
    ]);
    expect(engine.parseVtodo(vtodo, "Tasks", "7")).toEqual(
      expect.objectContaining({ summary: "Old", itemUID: "7" }),
    );
    expect(engine.buildVTodoXml('{"summary":"S"}')).toContain("<summary>S</summary>");
    expect(engine.applyTaskChanges(vtodo, { summary: "New" })).toEqual({
      _tagName: "vtodo",
      _children: [{ _tagName: "summary", _text: "New" }],
    });
    expect(engine.deriveTaskStatus(50.9)).toBe("IN-PROCESS");
    expect(engine.deriveTaskStatus(2 ** 32 + 100)).toBe("COMPLETED");
  });

  it("passes the processors' JSON through", () => {
    const prefs = JSON.parse(
      engine.processPrefsResponse(
        JSON.stringify([
          { _tagName: "prefs", _children: [{ _tagName: "SentBox", _text: "Sent" }] },
        ]),
      ),
    );
    expect(prefs).toEqual({ mailboxesSort: {}, prefs: { SentBox: "Sent" } });
  });
});

describe("an engine without the enrichment exports", () => {
  let dir: string;
  afterEach(async () => {
    await rm(dir, { recursive: true });
  });

  /** Loads a glue that offers only these exports of the real one. */
  async function engineWith(exports: string[]): Promise<Engine> {
    dir = await mkdtemp(path.join(engineDir, "../engine-test-"));
    const real = pathToFileURL(path.join(engineDir, "norva_engine.js")).href;
    await writeFile(
      path.join(dir, "norva_engine.js"),
      `export { default, ${exports.join(", ")} } from ${JSON.stringify(real)};\n`,
    );
    await writeFile(
      path.join(dir, "norva_engine_bg.wasm"),
      await readFile(path.join(engineDir, "norva_engine_bg.wasm")),
    );
    const engine = await freshEngine();
    serveEngineFrom(dir);
    await engine.initEngine();
    return engine;
  }

  const cacheExports = ["cacheInit", "cacheShutdown", "cacheIndexAndStore", "cacheGetEmails"];
  const summary = { uid: "5", subject: "Hello", date: "2024-01-03T00:00:00", size: 1 };

  it("still stores the search text through the older export", async () => {
    const engine = await engineWith([...cacheExports, "cacheEnrichSearchContent"]);
    expect(engine.cacheInit("ann")).toBe(true);
    expect(engine.cacheIndexAndStore([summary], "INBOX", "ann")).toBe(1);
    expect(
      engine.cacheEnrichAttachments("INBOX", "5", "kumquat orchard", "plan.pdf", ["pdf"]),
    ).toBe(true);
    expect(JSON.stringify(engine.cacheGetEmails("INBOX"))).toContain("kumquat");
    engine.cacheShutdown();
  });

  it("answers false when neither export exists", async () => {
    const engine = await engineWith(cacheExports);
    expect(engine.cacheInit("ann")).toBe(true);
    expect(engine.cacheIndexAndStore([summary], "INBOX", "ann")).toBe(1);
    expect(engine.cacheEnrichAttachments("INBOX", "5", "kumquat", "")).toBe(false);
    expect(engine.cacheEnrichSearchContent("INBOX", "5", "kumquat", "")).toBe(false);
    expect(JSON.stringify(engine.cacheGetEmails("INBOX"))).not.toContain("kumquat");
    engine.cacheShutdown();
  });
});
