import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCalendarStore } from "../../src/calendar/store";
import { useContactsStore } from "../../src/contacts/store";
import { computeFilesPlan } from "../../src/offline/backfillPlan";
import { config } from "../../src/offline/config";
import {
  compactUtc,
  runCalendarActive,
  runFileContent,
  runModuleFull,
  setFileDownloader,
} from "../../src/offline/contentPrefetch";
import type { QueuedJob } from "../../src/offline/scheduler";
import { installFakeShell } from "../helpers/fakeShell";

const fake = vi.hoisted(() => ({
  calendars: [] as unknown[],
  events: new Map<string, unknown[] | Error>(),
  ranges: [] as unknown[],
  files: [] as unknown[],
  jobs: [] as Array<{ target: string; payload: unknown }>,
}));

vi.mock("../../src/calendar/api", async (original) => ({
  ...(await original<object>()),
  findCalendarFolders: async () => fake.calendars,
  findEvents: async (path: string, range: unknown) => {
    fake.ranges.push(range);
    const events = fake.events.get(path) ?? [];
    if (events instanceof Error) throw events;
    return events;
  },
}));
vi.mock("../../src/files/filesIndex", async (original) => ({
  ...(await original<object>()),
  initFilesIndex: async () => true,
  getAllFiles: () => fake.files,
}));
vi.mock("../../src/offline/scheduler", async (original) => ({
  ...(await original<object>()),
  enqueueJob: (job: { target: string; payload: unknown }) => {
    fake.jobs.push(job);
    return true;
  },
}));

const NOW = Date.UTC(2026, 2, 4, 5, 6, 7);
let shell: ReturnType<typeof installFakeShell>;

const job = (kind: string, payload: Record<string, unknown>): QueuedJob => ({
  kind,
  target: "t",
  priority: 1,
  payload,
  createdAt: 0,
  attempts: 0,
});
const puts = (command: string) =>
  shell.calls.filter((c) => c.command === command).map((c) => c.args);

beforeEach(() => {
  setActivePinia(createPinia());
  shell = installFakeShell();
  config.enabled = true;
  fake.calendars = [];
  fake.events.clear();
  fake.ranges.length = 0;
  fake.files = [];
  fake.jobs.length = 0;
});

afterEach(() => {
  shell.uninstall();
  setFileDownloader(null);
  localStorage.clear();
  vi.useRealTimers();
});

describe("the file_content runner", () => {
  const file = { path: "/Docs/a.pdf", size: 3, isDirectory: false, mtime: 1700 };

  it.each([
    ["text itself", "QUJD"],
    ["data", { data: "QUJD" }],
    ["base64", { base64: "QUJD" }],
    ["content", { content: "QUJD" }],
  ])("stores the answer given as %s", async (_form, answer) => {
    const asked: string[] = [];
    setFileDownloader(async (path) => {
      asked.push(path);
      return answer;
    });
    await runFileContent(job("file_content", file));
    expect(asked).toEqual(["/Docs/a.pdf"]);
    expect(puts("offline_file_put")).toEqual([
      { path: "/Docs/a.pdf", size: 3, mtime: 1700, dataB64: "QUJD" },
    ]);
  });

  it.each([
    ["an empty answer", async () => ({ data: "" }), "empty file payload"],
    ["no function at all", null, "no file-download API"],
  ])("fails on %s", async (_what, downloader, message) => {
    setFileDownloader(downloader);
    await expect(runFileContent(job("file_content", file))).rejects.toThrow(message);
    expect(puts("offline_file_put")).toEqual([]);
  });
});

describe("the module_full runner", () => {
  it("stores every listed contact under its id with its raw text", async () => {
    useContactsStore().contacts = [
      { id: "c1", vcard: "BEGIN:VCARD", lastModified: "2026-01-02T03:04:05Z" },
      { uid: "c2", raw: "raw text", mtime: 42 },
      { itemId: "c3" },
      { href: "/card/4" },
      { name: "no id" },
    ] as never;
    await runModuleFull(job("module_full", { module: "contacts" }));
    const stored = puts("offline_module_put");
    expect(stored.map((p) => [p.itemId, p.raw, p.serverMtime])).toEqual([
      ["c1", "BEGIN:VCARD", Date.UTC(2026, 0, 2, 3, 4, 5)],
      ["c2", "raw text", 42],
      ["c3", JSON.stringify({ itemId: "c3" }), null],
      ["/card/4", JSON.stringify({ href: "/card/4" }), null],
    ]);
    expect(stored[0]).toMatchObject({ module: "contacts", accountId: "__ovk__" });
    expect(JSON.parse(String(stored[1].parsedJson))).toEqual({
      uid: "c2",
      raw: "raw text",
      mtime: 42,
    });
  });

  it("keys calendar events with their start and prefers the iCalendar text", async () => {
    useCalendarStore().events = [
      { uid: "e1", dtStart: "20260301T090000Z", ics: "BEGIN:VCALENDAR" },
      { uid: "e2" },
    ] as never;
    await runModuleFull(job("module_full", { module: "calendar" }));
    expect(puts("offline_module_put").map((p) => [p.itemId, p.raw])).toEqual([
      ["e1::20260301T090000Z", "BEGIN:VCALENDAR"],
      ["e2", JSON.stringify({ uid: "e2" })],
    ]);
  });

  it("goes on after a put that fails, and ends quietly on an empty list", async () => {
    useContactsStore().contacts = [{ id: "bad" }, { id: "good" }] as never;
    shell.answer("offline_module_put", (args) => {
      if (args.itemId === "bad") throw new Error("disk full");
      return null;
    });
    await runModuleFull(job("module_full", { module: "contacts" }));
    expect(puts("offline_module_put").map((p) => p.itemId)).toEqual(["bad", "good"]);
    await expect(runModuleFull(job("module_full", { module: "notes" }))).resolves.toBeUndefined();
  });
});

describe("the calendar_active runner", () => {
  it("reads every calendar from 90 days back to 365 ahead in compact UTC", async () => {
    vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
    fake.calendars = [
      { path: "Calendar", children: [{ path: "Calendar/Holidays" }] },
      {
        path: "$shared$",
        isSharedRoot: true,
        children: [
          { path: "$shared:bob$", isOwnerNode: true, children: [{ path: "~bob/Calendar" }] },
        ],
      },
    ];
    fake.events.set("Calendar", [
      { uid: "a", dtStart: "20260304T100000Z", ics: "ICS-A" },
      { itemUID: "b", lastModified: 7 },
    ]);
    fake.events.set("Calendar/Holidays", new Error("calendar is locked"));
    fake.events.set("~bob/Calendar", [{ itemId: "c", dtStart: "" }]);
    await runCalendarActive();
    expect(fake.ranges[0]).toEqual({ timeFrom: "20251204T050607Z", timeTill: "20270304T050607Z" });
    expect(fake.ranges).toHaveLength(3);
    const stored = puts("offline_module_put");
    expect(stored.map((p) => [p.module, p.itemId, p.raw, p.serverMtime])).toEqual([
      ["calendar", "a::20260304T100000Z", "ICS-A", null],
      ["calendar", "b", JSON.stringify({ itemUID: "b", lastModified: 7 }), 7],
      ["calendar", "c", JSON.stringify({ itemId: "c", dtStart: "" }), null],
    ]);
    expect(JSON.parse(String(stored[2].parsedJson))).toMatchObject({ mailbox: "~bob/Calendar" });
  });

  it("ends with nothing stored when there is no calendar", async () => {
    await runCalendarActive();
    expect(puts("offline_module_put")).toEqual([]);
  });

  it("writes the compact form with eight date digits, T, six time digits and Z", () => {
    expect(compactUtc(Date.UTC(2026, 11, 31, 23, 59, 58, 999))).toBe("20261231T235958Z");
  });
});

describe("the files plan", () => {
  beforeEach(() => {
    shell.answer("offline_file_has", (args) => args.path === "/Docs/have.txt");
    fake.files = [
      { path: "/Docs", isDirectory: true },
      {
        path: "/Docs/a.txt",
        size: 10,
        isDirectory: false,
        dateModified: "1970-01-01T00:00:00.005Z",
      },
      { path: "/Docs/have.txt", size: 10, isDirectory: false },
      { path: "/Docs/huge.iso", size: 26 * 1_048_576, isDirectory: false },
      { path: "/Docsy/b.txt", size: 1, isDirectory: false, dateModified: "" },
      { path: "/Other/c.txt", size: 1, isDirectory: false },
    ];
  });

  it("runs only when file prefetching is switched on", async () => {
    expect(await computeFilesPlan()).toEqual({ enqueued: 0 });
    localStorage.setItem("norva-prefetch-files", "1");
    expect(await computeFilesPlan()).toEqual({ enqueued: 3 });
    expect(fake.jobs.map((j) => j.target)).toEqual(["/Docs/a.txt", "/Docsy/b.txt", "/Other/c.txt"]);
    expect(fake.jobs[0]).toMatchObject({
      kind: "file_content",
      priority: 90,
      payload: { path: "/Docs/a.txt", size: 10, isDirectory: false, mtime: 5 },
    });
  });

  it("keeps to the pinned folders when there are some", async () => {
    localStorage.setItem("norva-prefetch-files", "1");
    config.pinnedFolders = ["/Docs"];
    await computeFilesPlan();
    config.pinnedFolders = [];
    expect(fake.jobs.map((j) => j.target)).toEqual(["/Docs/a.txt"]);
  });
});
