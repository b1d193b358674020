import { beforeEach, describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../src/core/cleanup";
import {
  applyIndexData,
  closeFilesIndex,
  filesIndexError,
  filesIndexRowCount,
  getAllFiles,
  getAllPublicLinkFiles,
  getAllSharedFiles,
  getFileByPath,
  getFilesInDirectory,
  initFilesIndex,
  isFilesIndexReady,
  removeFileFromIndex,
  searchFiles,
  triggerFilesSync,
} from "../../src/files/filesIndex";
import { requestFilesIndex } from "../../src/files/indexing/indexRequest";
import { filesMatch } from "../../src/files/indexing/queries";
import { CREATE_TABLE } from "../../src/files/indexing/table";
import { installFakeShell } from "../helpers/fakeShell";
import { freshIndexedDB } from "../helpers/fakeIndexedDB";
import { provideSqlJsToPage } from "../helpers/sqlJsNode";
import { until } from "../helpers/until";
import { recordEvents, useZenroServer } from "../helpers/zenroServer";
import { fileRow, storedPaths, storedTableSql, storeFilesCopy } from "./filesIndexCopies";
import { signIn } from "./storageSession";

const { server } = useZenroServer();

const ANN_PATHS = [
  "docs",
  "docs/report.txt",
  "Music",
  "f.txt",
  "B.txt",
  "ébauche.txt",
  "a.txt",
  "private",
  "private/My Docs",
];

beforeEach(() => {
  closeFilesIndex();
  freshIndexedDB();
  provideSqlJsToPage();
  server().filesIndex.fetches.length = 0;
});

const downloads = () =>
  server().requests.filter((r) => r.path.endsWith("/DOWNLOAD/private/index/files.db")).length;
const fetches = () => server().filesIndex.fetches;
const paths = (rows: Array<{ path: string }>) => rows.map((row) => row.path);
const warnings = () => vi.mocked(console.warn).mock.calls.map((call) => String(call[0]));

/** Opens an index holding exactly `rows` (the server has no file and nothing changed). */
async function openWith(rows: Array<Record<string, unknown>>) {
  server().switches.filesIndexFile = "none";
  server().switches.filesIndexSilent = true;
  await storeFilesCopy("ann", rows);
  expect(await initFilesIndex()).toBe(true);
}

describe("opening the index", () => {
  // Importing the index plugged it into the client services (reset after each test).
  it("opens at sign-in: the server's index downloaded, counted, stored per user and synced", async () => {
    const client = await signIn(server());
    await until(() => isFilesIndexReady.value);
    expect(filesIndexRowCount.value).toBe(ANN_PATHS.length);
    expect(downloads()).toBe(1);
    expect(await storedPaths("ann")).toEqual(ANN_PATHS);
    await until(() => fetches().length === 1);
    const sent = fetches()[0];
    expect(sent).toMatchObject({ sessionid: client.getSessionId(), command: "fetchFilesIndex" });
    expect(String(sent.knownPaths).split("|")).toEqual(ANN_PATHS);
    expect(String(sent.knownMtimes).split("|")).toHaveLength(ANN_PATHS.length);
    expect(await initFilesIndex()).toBe(true);
    expect(downloads()).toBe(1);
  });

  // The warning is the page's: this test says it first.
  it("ignores a server file that is no database, and says so once per page", async () => {
    await signIn(server());
    server().switches.filesIndexFile = "notSqlite";
    await storeFilesCopy("ann", [fileRow("kept.txt")]);
    expect(await initFilesIndex()).toBe(true);
    expect(paths(getAllFiles())).toEqual(["kept.txt"]);
    closeFilesIndex();
    await initFilesIndex();
    expect(downloads()).toBe(2);
    const said = warnings().filter((w) => w.startsWith("[FilesIndex] Not a SQLite database"));
    expect(said).toEqual([
      "[FilesIndex] Not a SQLite database — files-index-helper likely not installed; falling back to live ZENRO.",
    ]);
  });

  it.each([
    ["tiny", "[FilesIndex] File too small:"],
    ["none", "[FilesIndex] Download failed:"],
  ] as const)("ignores a %s server file and opens the stored copy", async (file, warning) => {
    await signIn(server());
    server().switches.filesIndexFile = file;
    await storeFilesCopy("ann", [fileRow("kept.txt")]);
    expect(await initFilesIndex()).toBe(true);
    expect(paths(getAllFiles())).toEqual(["kept.txt"]);
    expect(warnings().some((w) => w.startsWith(warning))).toBe(true);
  });

  it("with neither file, becomes ready when the first sync creates the table", async () => {
    await signIn(server());
    server().switches.filesIndexFile = "none";
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    expect(await initFilesIndex()).toBe(false);
    expect(getAllFiles()).toEqual([]);
    vi.advanceTimersByTime(1999);
    expect(fetches()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await until(() => fetches().length === 1);
    expect(fetches()[0]).not.toHaveProperty("knownPaths");
    // The server shares the clock: its answer goes out 10 ms later.
    vi.advanceTimersByTime(10);
    vi.useRealTimers();
    await until(() => isFilesIndexReady.value);
    expect(filesIndexRowCount.value).toBe(ANN_PATHS.length);
    // SQLite keeps the statement without its "IF NOT EXISTS".
    expect(await storedTableSql("ann")).toBe(CREATE_TABLE.replace("IF NOT EXISTS ", ""));
    expect(await storedPaths("ann")).toEqual(ANN_PATHS);
  });

  it("ignores a stored copy without the files table", async () => {
    await signIn(server());
    server().switches.filesIndexFile = "none";
    server().switches.filesIndexSilent = true;
    const { writeCopy } = await import("../../src/mail/localindex/localCopy");
    const { nodeSqlJs } = await import("../helpers/sqlJsNode");
    const other = new (await nodeSqlJs()).Database();
    other.run("CREATE TABLE notes (x)");
    await writeCopy("ann", other.export(), "files.db");
    expect(await initFilesIndex()).toBe(false);
    expect(isFilesIndexReady.value).toBe(false);
  });

  it("in the desktop shell downloads through the native command; a refusal falls back to the copy", async () => {
    const shell = installFakeShell();
    shell.answer("download_file_base64", async (args) => {
      const response = await fetch(String(args.url));
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return Buffer.from(await response.arrayBuffer()).toString("base64");
    });
    await signIn(server());
    expect(await initFilesIndex()).toBe(true);
    const calls = shell.calls.filter((c) => c.command === "download_file_base64");
    expect(calls.map((c) => new URL(String(c.args.url)).pathname)).toEqual([
      expect.stringMatching(/^\/Session\/[^/]+\/DOWNLOAD\/private\/index\/files\.db$/),
    ]);
    expect(filesIndexRowCount.value).toBe(ANN_PATHS.length);

    closeFilesIndex();
    server().switches.filesIndexFile = "none";
    server().switches.filesIndexSilent = true;
    await storeFilesCopy("ann", [fileRow("offline.txt")]);
    expect(await initFilesIndex()).toBe(true);
    expect(paths(getAllFiles())).toEqual(["offline.txt"]);
  });
});

describe("incremental sync", () => {
  it("sends the known paths, and their times only when every path has one", async () => {
    await signIn(server());
    server().switches.filesIndexSilent = true;
    void requestFilesIndex(["a.txt", "b|c"], ["1", "2"]);
    void requestFilesIndex(["a.txt", "b.txt"], ["1"]);
    await until(() => fetches().length === 2);
    expect(fetches()[0]).toMatchObject({ knownPaths: "a.txt|b|c", knownMtimes: "1|2" });
    expect(fetches()[1]).toMatchObject({ knownPaths: "a.txt|b.txt" });
    expect(fetches()[1]).not.toHaveProperty("knownMtimes");
  });

  it("applies the helper's answer: new and changed rows in, gone paths out", async () => {
    await signIn(server());
    const { files } = server();
    await openWith([
      fileRow("docs/"),
      fileRow("docs/report.txt", { date_modified: "old" }),
      fileRow("gone.txt"),
    ]);
    server().switches.filesIndexSilent = false;
    files.put("ann", "/it's.txt", Buffer.from("x"));
    files.put("ann", "/100%.pdf", Buffer.from("y"));
    const events = recordEvents("norva-files-cache-delta");
    const { syncFilesIncremental } = await import("../../src/files/filesIndex");
    await syncFilesIncremental();
    expect(fetches()[0]).toMatchObject({ knownPaths: "docs|docs/report.txt|gone.txt" });
    const all = [...ANN_PATHS, "it's.txt", "100%.pdf"];
    expect(filesIndexRowCount.value).toBe(all.length);
    expect(getFileByPath("it's.txt")?.name).toBe("it's.txt");
    expect(getFileByPath("100%.pdf")?.size).toBe(1);
    expect(getFileByPath("docs/report.txt")?.dateModified).not.toBe("old");
    expect(getFileByPath("gone.txt")).toBeNull();
    expect((await storedPaths("ann"))?.sort()).toEqual(all.sort());
    const detail = events.seen[0].detail as { added: number; removed: number; paths: string[] };
    expect(detail.removed).toBe(1);
    expect(detail.added).toBe(detail.paths.length - 1);
    expect(detail.paths).toContain("/docs/report.txt");
    expect(detail.paths.at(-1)).toBe("/gone.txt");
    events.stop();
  });

  it("takes a large answer's added rows from the file it names", async () => {
    await signIn(server());
    await openWith([fileRow("a.txt")]);
    Object.assign(server().switches, { filesIndexSilent: false, filesIndexAddedFileOver: 0 });
    const { syncFilesIncremental } = await import("../../src/files/filesIndex");
    await syncFilesIncremental();
    expect(server().requests.some((r) => /files-added-\d+\.json$/.test(r.path))).toBe(true);
    expect(filesIndexRowCount.value).toBe(ANN_PATHS.length);
  });

  it("logs a timeout when the helper never answers in 60 s", async () => {
    const client = await signIn(server());
    await openWith([fileRow("a.txt")]);
    await until(() => fetches().length === 1);
    // The task's start is answered before the clock moves.
    let started = 0;
    const request = client.request.bind(client);
    vi.spyOn(client, "request").mockImplementation(async (op, params) => {
      const answer = await request(op, params);
      if (op === "taskStart") started += 1;
      return answer;
    });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { syncFilesIncremental } = await import("../../src/files/filesIndex");
    const sync = syncFilesIncremental();
    await until(() => started === 1);
    vi.advanceTimersByTime(59_999);
    await new Promise((resolve) => setImmediate(resolve));
    const failures = () =>
      vi.mocked(console.error).mock.calls.filter((c) => String(c[0]).startsWith("[FilesIndex]"));
    expect(failures()).toEqual([]);
    vi.advanceTimersByTime(1);
    await sync;
    expect(failures()).toEqual([
      ["[FilesIndex] requestFilesIndex failed:", new Error("fetchFilesIndex timeout")],
    ]);
    expect(paths(getAllFiles())).toEqual(["a.txt"]);
  });

  it("collapses a burst of triggers into one request 2 s after the last", async () => {
    await signIn(server());
    await openWith([fileRow("a.txt")]);
    await until(() => fetches().length === 1);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    for (let i = 0; i < 10; i++) {
      triggerFilesSync();
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(1899);
    await new Promise((resolve) => setImmediate(resolve));
    expect(fetches()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await until(() => fetches().length === 2);
    vi.advanceTimersByTime(10_000);
    await new Promise((resolve) => setImmediate(resolve));
    expect(fetches()).toHaveLength(2);
  });

  it("drops an answer computed against a database that was closed meanwhile", async () => {
    await signIn(server());
    await openWith(ANN_PATHS.map((p) => fileRow(p)));
    server().switches.filesIndexSilent = false;
    server().files.put("ann", "/late.txt", Buffer.from("z"));
    const { syncFilesIncremental } = await import("../../src/files/filesIndex");
    const sync = syncFilesIncremental();
    await until(() => fetches().length === 2);
    closeFilesIndex();
    await sync;
    expect(isFilesIndexReady.value).toBe(false);
    expect(await storedPaths("ann")).toEqual(ANN_PATHS);
  });
});

describe("applying changes", () => {
  it("replaces a path's row, deletes exact paths, fills the defaults and binds every value", async () => {
    await signIn(server());
    await openWith([fileRow("docs/"), fileRow("docs/a.txt"), fileRow("it's.txt")]);
    await applyIndexData({
      added: [{ path: "it's.txt", name: "renamed" }, { path: "100%.pdf" }],
      deleted: ["docs"],
    });
    expect(paths(getAllFiles()).sort()).toEqual(["100%.pdf", "docs/a.txt", "it's.txt"]);
    expect(getFileByPath("it's.txt")).toEqual({
      path: "it's.txt",
      name: "renamed",
      extension: "",
      isDirectory: false,
      size: 0,
      dateModified: "",
      dateCreated: "",
      acl: [],
      accessKey: "",
      contentKeywords: "",
      parentPath: "",
      locks: "[]",
    });
    expect(getAllSharedFiles()).toEqual([]);
  });

  it("only stamps the sync time for an empty answer", async () => {
    await signIn(server());
    await openWith([fileRow("a.txt")]);
    const events = recordEvents("norva-files-cache-delta");
    await applyIndexData({ added: [], deleted: [] });
    expect(events.seen).toEqual([]);
    events.stop();
  });

  it("merges a pushed change with whole rows directly; plain paths ask the helper 2 s later", async () => {
    await signIn(server());
    await openWith([fileRow("a.txt")]);
    await until(() => fetches().length === 1);
    const push = (payload: unknown) =>
      window.dispatchEvent(
        new CustomEvent("norva-notify", { detail: { kind: "filesChanged", payload } }),
      );
    push({ upserts: [fileRow("pushed.txt")], deletes: ["a.txt"] });
    await until(() => getFileByPath("pushed.txt") !== null);
    expect(getFileByPath("a.txt")).toBeNull();
    expect(fetches()).toHaveLength(1);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    push({ upserts: ["/pushed.txt"] });
    vi.advanceTimersByTime(1999);
    await new Promise((resolve) => setImmediate(resolve));
    expect(fetches()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await until(() => fetches().length === 2);
  });
});

describe("queries", () => {
  const rows = [
    fileRow("b.txt", { acl: '[{"identity":"bob","rights":"r"}]' }),
    fileRow("Zeta/", { is_directory: "1" }),
    fileRow("alpha/", { is_directory: "true" }),
    fileRow("a.txt", { access_key: "k1", acl: "[]" }),
    fileRow("report-2024.pdf", { parent_path: "alpha" }),
    fileRow("report-2023.pdf"),
    fileRow("x/2024 plan.txt", { access_key: "k2", acl: "not json" }),
  ];

  it("cleans the search text into prefix words", () => {
    expect(filesMatch('report AND "2024"')).toBe("report* 2024*");
    expect(filesMatch("(report:) near*")).toBe("report*");
    expect(filesMatch("AND OR")).toBeNull();
  });

  it("answers each query from the open index", async () => {
    await signIn(server());
    await openWith(rows);
    expect(paths(searchFiles('report AND "2024"'))).toEqual(["report-2024.pdf"]);
    expect(searchFiles("AND OR")).toEqual([]);
    expect(paths(searchFiles("report", 1))).toHaveLength(1);
    expect(paths(getFilesInDirectory(""))).toEqual([
      "alpha",
      "Zeta",
      "a.txt",
      "b.txt",
      "report-2023.pdf",
    ]);
    expect(paths(getAllSharedFiles())).toEqual(["b.txt", "x/2024 plan.txt"]);
    expect(getAllSharedFiles()[1].acl).toEqual([]);
    expect(paths(getAllPublicLinkFiles())).toEqual(["a.txt", "x/2024 plan.txt"]);
    expect(paths(getAllFiles())).toEqual([
      "b.txt",
      "a.txt",
      "report-2024.pdf",
      "report-2023.pdf",
      "x/2024 plan.txt",
    ]);
  });

  it("answers empty while the index is closed or the database refuses the query", async () => {
    const closed = [
      getFilesInDirectory(""),
      searchFiles("x"),
      getAllSharedFiles(),
      getAllPublicLinkFiles(),
      getAllFiles(),
    ];
    expect(closed).toEqual([[], [], [], [], []]);
    expect(getFileByPath("a")).toBeNull();
    removeFileFromIndex("a");

    // A copy whose table is no full-text table refuses MATCH.
    await signIn(server());
    server().switches.filesIndexFile = "none";
    server().switches.filesIndexSilent = true;
    const { writeCopy } = await import("../../src/mail/localindex/localCopy");
    const { nodeSqlJs } = await import("../helpers/sqlJsNode");
    const plain = new (await nodeSqlJs()).Database();
    plain.run("CREATE TABLE files (path, name, is_directory, parent_path)");
    plain.run("INSERT INTO files VALUES ('a', 'a', 0, '')");
    await writeCopy("ann", plain.export(), "files.db");
    expect(await initFilesIndex()).toBe(true);
    expect(searchFiles("a")).toEqual([]);
    expect(warnings()).toContain("[FilesIndex] searchFiles error:");
  });

  it("removes a path and stores the copy", async () => {
    await signIn(server());
    await openWith([fileRow("a.txt"), fileRow("b.txt")]);
    removeFileFromIndex("a.txt");
    expect(filesIndexRowCount.value).toBe(1);
    await until(async () => (await storedPaths("ann"))?.length === 1);
  });
});

describe("users", () => {
  it("serves a second user on the same page none of the first user's rows", async () => {
    await signIn(server());
    expect(await initFilesIndex()).toBe(true);
    expect(getFileByPath("docs/report.txt")).not.toBeNull();
    await runCleanups();
    expect(isFilesIndexReady.value).toBe(false);
    expect(getFileByPath("docs/report.txt")).toBeNull();

    server().files.put("cara", "/Projects/plan.txt", Buffer.from("p"));
    await signIn(server(), "cara");
    expect(await initFilesIndex()).toBe(true);
    expect(paths(getAllFiles())).toEqual(["Projects/plan.txt"]);
    expect(getFileByPath("docs/report.txt")).toBeNull();
    expect(await storedPaths("ann")).toEqual(ANN_PATHS);
    expect(await storedPaths("cara")).toEqual(["Projects", "Projects/plan.txt"]);
    expect(filesIndexError.value).toBeNull();
  });
});
