import { existsSync, readdirSync, readFileSync, writeFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as engine from "../../../src/core/engine";
import { clearCacheEncryption, setCacheUsername } from "../../../src/mail/cache/cacheUser";
import {
  cacheDesktopEmails,
  clearDesktopCache,
  closeDesktopCache,
  enrichDesktopSearchContent,
  getDesktopCacheFilePath,
  getDesktopCachedEmails,
  initDesktopCache,
  isDesktopCacheReady,
  removeDesktopCachedEmail,
  saveDesktopCache,
  updateDesktopCachedEmail,
} from "../../../src/mail/cache/desktopCache";
import { useEngine } from "../../helpers/engineFiles";
import { installFakeCacheFiles } from "../../helpers/fakeCacheFiles";

useEngine();

const USER = "ann";
const summary = (uid: string, subject = "Hello " + uid) => ({
  uid,
  subject,
  date: "2024-01-03T00:00:00Z",
  size: 1,
  flags: [] as string[],
});

let files: ReturnType<typeof installFakeCacheFiles>;
let folderDir: string;

beforeEach(() => {
  files = installFakeCacheFiles();
  folderDir = files.folderDir(USER);
  setCacheUsername(USER);
});

afterEach(async () => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  await closeDesktopCache();
  clearCacheEncryption();
  files.remove();
});

const folderFiles = () => (existsSync(folderDir) ? readdirSync(folderDir).sort() : []);
const subjects = (folder: string) =>
  getDesktopCachedEmails(folder)
    .map((e) => e.subject)
    .sort();

/** Closes the cache as logout does and starts it again as sign-in does. */
async function restart(): Promise<void> {
  await closeDesktopCache();
  expect(await initDesktopCache(USER)).toBe(true);
}

/** A legacy single-file export holding the given folders, as earlier versions wrote it. */
function writeLegacy(folders: Record<string, string[]>, prefix = ""): string {
  engine.cacheInit(USER);
  for (const [folder, uids] of Object.entries(folders)) {
    engine.cacheIndexAndStore(
      uids.map((uid) => summary(uid)),
      folder,
      USER,
    );
  }
  const legacy = path.join(files.dir, `${USER}_cache.json`);
  writeFileSync(legacy, prefix + engine.cacheExportJson());
  engine.cacheShutdown();
  return legacy;
}

describe("desktop cache start", () => {
  it("migrates a legacy file into a meta file and one file per folder, then reads those", async () => {
    const legacy = writeLegacy({ INBOX: ["1", "2"], "Lists/dev team": ["3"] }, "\uFEFF");
    expect(await initDesktopCache(USER)).toBe(true);
    expect(folderFiles()).toEqual(["INBOX.json", "Lists%2Fdev%20team.json", "__meta__.json"]);
    expect(existsSync(legacy)).toBe(false);
    expect(existsSync(legacy + ".premigration")).toBe(true);
    expect(engine.cacheDirtyFolders()).toEqual([]);

    await restart();
    expect(files.commands().filter((c) => c === "rename_cache_file")).toHaveLength(1);
    expect(subjects("INBOX")).toEqual(["Hello 1", "Hello 2"]);
    expect(subjects("Lists/dev team")).toEqual(["Hello 3"]);
    expect(getDesktopCacheFilePath()).toBe(legacy);
  });

  it("leaves an unparseable legacy file in place and starts empty", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const legacy = path.join(files.dir, `${USER}_cache.json`);
    writeFileSync(legacy, "{ not json");
    expect(await initDesktopCache(USER)).toBe(true);
    expect(readFileSync(legacy, "utf8")).toBe("{ not json");
    expect(warn).toHaveBeenCalledWith(
      "[DesktopCache] legacy blob unparseable — initializing fresh",
    );
    expect(engine.cacheGetStats()).toMatchObject({ folderCount: 0 });
    expect(isDesktopCacheReady()).toBe(true);
  });

  it("skips a folder file that fails to load and reads the rest, byte-order mark stripped", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    await saveDesktopCache();
    const inbox = path.join(folderDir, "INBOX.json");
    writeFileSync(inbox, "\uFEFF" + readFileSync(inbox, "utf8"));
    writeFileSync(path.join(folderDir, "Broken.json"), "[1,");
    writeFileSync(path.join(folderDir, "Half.json.tmp"), "{");
    await restart();
    expect(subjects("INBOX")).toEqual(["Hello 1"]);
    expect(warn.mock.calls.map((c): unknown[] => c.slice(0, 2))).toEqual([
      ["[DesktopCache] failed to load folder file", "Broken.json"],
    ]);
  });

  it("answers false and stays unready when a command fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    files.fail("list_cache_dir", "permission denied");
    expect(await initDesktopCache(USER)).toBe(false);
    expect(isDesktopCacheReady()).toBe(false);
  });
});

describe("desktop cache files", () => {
  it.each([
    ["Projects/2024", "Projects%2F2024.json"],
    ["My Folder", "My%20Folder.json"],
    ["100% done", "100%25%20done.json"],
    ["Entwürfe/Ärger", "Entw%C3%BCrfe%2F%C3%84rger.json"],
    ["日本", "%E6%97%A5%E6%9C%AC.json"],
  ])("keeps %s in %s and reads it back under its path", async (folder, file) => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails(folder, [summary("7")]);
    await saveDesktopCache();
    expect(folderFiles()).toEqual([file, "__meta__.json"].sort());
    await restart();
    expect(subjects(folder)).toEqual(["Hello 7"]);
  });

  it("deletes the file of a folder whose last message was removed", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    cacheDesktopEmails("Sent", [summary("2")]);
    await saveDesktopCache();
    removeDesktopCachedEmail("Sent", "2");
    await saveDesktopCache();
    expect(folderFiles()).toEqual(["INBOX.json", "__meta__.json"]);
    await restart();
    expect(getDesktopCachedEmails("Sent")).toEqual([]);
  });

  it("writes only the folders that changed", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    cacheDesktopEmails("Sent", [summary("2")]);
    await saveDesktopCache();
    files.calls.length = 0;
    updateDesktopCachedEmail("Sent", "2", { flags: ["Seen"] });
    await saveDesktopCache();
    expect(files.written().map((p) => path.basename(p))).toEqual(["__meta__.json", "Sent.json"]);
  });

  it("leaves a folder whose write failed to the next save", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await initDesktopCache(USER)).toBe(true);
    let failSent = true;
    files.answer("write_cache_file_atomic", async (a) => {
      const filePath = String(a.filePath);
      if (failSent && filePath.endsWith("Sent.json")) {
        failSent = false;
        throw new Error("No space left on device");
      }
      mkdirSync(folderDir, { recursive: true });
      writeFileSync(filePath, String(a.content));
      return true;
    });
    cacheDesktopEmails("INBOX", [summary("1")]);
    cacheDesktopEmails("Sent", [summary("2")]);
    await saveDesktopCache();
    expect(folderFiles()).toEqual(["INBOX.json", "__meta__.json"]);
    expect(error).toHaveBeenCalledWith(
      "[DesktopCache] incremental save error:",
      expect.objectContaining({}),
    );
    files.calls.length = 0;
    await saveDesktopCache();
    expect(files.written().map((p) => path.basename(p))).toEqual(["__meta__.json", "Sent.json"]);
    await restart();
    expect(subjects("Sent")).toEqual(["Hello 2"]);
  });

  it("clears the engine cache and every folder file", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    await saveDesktopCache();
    await clearDesktopCache();
    expect(folderFiles()).toEqual([]);
    expect(engine.cacheDirtyFolders()).toEqual([]);
    await restart();
    expect(getDesktopCachedEmails("INBOX")).toEqual([]);
  });
});

describe("overlapping saves", () => {
  /** Holds the next atomic write until the returned function is called. */
  function holdNextWrite(): () => void {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let holdNext = true;
    files.answer("write_cache_file_atomic", async (a) => {
      if (holdNext) {
        holdNext = false;
        await held;
      }
      mkdirSync(folderDir, { recursive: true });
      writeFileSync(String(a.filePath), String(a.content));
      return true;
    });
    return release;
  }
  const writtenNames = () => files.written().map((p) => path.basename(p));

  it("keeps a change made while a save writes for the next save", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    const release = holdNextWrite();
    const first = saveDesktopCache();
    await vi.waitFor(() => expect(files.written()).toHaveLength(1));
    cacheDesktopEmails("Archive", [summary("9")]);
    release();
    await first;
    await saveDesktopCache();
    expect(writtenNames().slice(-1)).toEqual(["Archive.json"]);
    await restart();
    expect(subjects("Archive")).toEqual(["Hello 9"]);
  });

  it("runs one save at a time; requests during a save run one more after it", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    const release = holdNextWrite();
    const first = saveDesktopCache();
    await vi.waitFor(() => expect(files.written()).toHaveLength(1));
    cacheDesktopEmails("Archive", [summary("9")]);
    const second = saveDesktopCache();
    const third = saveDesktopCache();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(files.written()).toHaveLength(1);
    release();
    await Promise.all([first, second, third]);
    expect(writtenNames()).toEqual([
      "__meta__.json",
      "INBOX.json",
      "__meta__.json",
      "Archive.json",
    ]);
  });
});

describe("save timing", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });

  const metaWrites = () => files.written().filter((p) => p.endsWith("__meta__.json")).length;

  it("saves once 2 s after the first of several changes", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    await vi.advanceTimersByTimeAsync(1500);
    cacheDesktopEmails("INBOX", [summary("2")]);
    updateDesktopCachedEmail("INBOX", "1", { flags: ["Seen"] });
    await vi.advanceTimersByTimeAsync(499);
    expect(metaWrites()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(files.written()).toHaveLength(2));
    await vi.advanceTimersByTimeAsync(5000);
    expect(metaWrites()).toBe(1);
  });

  it("saves 5 s after an accepted enrichment, apart from the change timer", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    await vi.advanceTimersByTimeAsync(2000);
    await vi.waitFor(() => expect(metaWrites()).toBe(1));
    expect(enrichDesktopSearchContent("INBOX", "404", "never arrives", "")).toBe(false);
    expect(enrichDesktopSearchContent("INBOX", "1", "kumquat orchard", "")).toBe(true);
    await vi.advanceTimersByTimeAsync(4999);
    expect(metaWrites()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(metaWrites()).toBe(2));
    await restart();
    expect(JSON.stringify(getDesktopCachedEmails("INBOX"))).toContain("kumquat");
  });

  it("closes with one save, shuts the engine cache down and forgets the path", async () => {
    expect(await initDesktopCache(USER)).toBe(true);
    cacheDesktopEmails("INBOX", [summary("1")]);
    await closeDesktopCache();
    expect(metaWrites()).toBe(1);
    expect(getDesktopCacheFilePath()).toBeNull();
    expect(isDesktopCacheReady()).toBe(false);
    expect(engine.cacheGetStats()).toEqual({});
    await vi.advanceTimersByTimeAsync(10000);
    expect(metaWrites()).toBe(1);
  });
});
