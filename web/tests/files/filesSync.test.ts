import { beforeEach, describe, expect, it } from "vitest";
import { runCleanups } from "../../src/core/cleanup";
import { notifyHttp } from "../../src/core/notifyHub";
import {
  deletePaths,
  getKnownPaths,
  getRow,
  getRowsInFolder,
  initFilesSync,
  mapHelperRow,
  markPending,
  putRows,
  requestSyncForFolder,
  type ListingRow,
} from "../../src/files/filesSync";
import { freshIndexedDB } from "../helpers/fakeIndexedDB";
import { until } from "../helpers/until";
import { recordEvents, useZenroServer, waitFor } from "../helpers/zenroServer";
import { signIn } from "./storageSession";

const { server } = useZenroServer();

beforeEach(async () => {
  // A session left by an earlier test must not send this test's requests.
  await runCleanups();
  freshIndexedDB();
});

const row = (path: string, fields: Partial<ListingRow> = {}): ListingRow => ({
  path,
  name: path.slice(path.lastIndexOf("/") + 1),
  type: "file",
  size: 1,
  ...fields,
});
const notify = (kind: string, payload: unknown) =>
  window.dispatchEvent(new CustomEvent("norva-notify", { detail: { kind, payload } }));
const filesSyncRequests = () => server().hubCalls.filter((c) => c.path === "files/sync-request");

describe("mirror rows", () => {
  it("keeps listing rows, marks pending ones without overwriting a complete row", async () => {
    await putRows([row("/docs/a", { lockedBy: "bob" }), row("/docs/sub/b")]);
    await markPending([{ path: "/docs/a" }, { path: "/docs/c", name: "c" }]);
    expect(await getRow("/docs/a")).toMatchObject({ lockedBy: "bob", pending_enrichment: false });
    expect(await getRow("/docs/c")).toEqual({
      path: "/docs/c",
      name: "c",
      type: "file",
      size: 0,
      modified: null,
      isLocked: false,
      lockedBy: "",
      lockToken: "",
      lockTimeTill: "",
      hasACL: false,
      hasPublicLink: false,
      additionalState: 0,
      body_keywords: "",
      pending_enrichment: true,
    });
    expect((await getRowsInFolder("/docs")).map((r) => r.path)).toEqual(["/docs/a", "/docs/c"]);
    expect((await getKnownPaths()).sort()).toEqual(["/docs/a", "/docs/sub/b"]);
    await putRows([]);
  });

  it("deletes paths and announces them", async () => {
    await putRows([row("/a"), row("/b")]);
    const events = recordEvents("norva-files-cache-delta");
    await deletePaths(["/a", "/missing"]);
    expect(events.seen).toEqual([
      {
        name: "norva-files-cache-delta",
        detail: { added: 0, removed: 2, paths: ["/a", "/missing"] },
      },
    ]);
    events.stop();
    expect(await getKnownPaths()).toEqual(["/b"]);
  });

  it.each([
    [
      "a locked directory with an access list",
      {
        path: "docs",
        name: "docs",
        is_directory: 1,
        size: "0",
        acl: '[{"identity":"bob","rights":"r"}]',
        locks: '[{"owner":"bob@x","token":"t1","expires":"20270101T000000"}]',
      },
      {
        path: "/docs",
        type: "directory",
        size: 0,
        modified: null,
        isLocked: true,
        lockedBy: "bob@x",
        lockToken: "t1",
        lockTimeTill: "20270101T000000",
        hasACL: true,
        hasPublicLink: false,
        additionalState: 2,
      },
    ],
    [
      "a public file with unreadable JSON",
      {
        path: "~bob/x.txt",
        is_directory: true,
        size: 12,
        date_modified: "20260102T030405",
        acl: "{broken",
        locks: "nope",
        access_key: "k",
        content_keywords: "words",
      },
      {
        path: "~bob/x.txt",
        type: "directory",
        size: 12,
        modified: "20260102T030405",
        isLocked: false,
        lockedBy: "",
        hasACL: false,
        hasPublicLink: true,
        additionalState: 1,
        body_keywords: "words",
      },
    ],
    [
      "a bare file",
      { path: "/f", is_directory: "1", size: "big" },
      { path: "/f", type: "file", size: 0, hasACL: false, additionalState: 0, body_keywords: "" },
    ],
  ])("maps the helper's row of %s", (_, raw, expected) => {
    expect(mapHelperRow(raw)).toMatchObject(expected);
  });
});

describe("hub notifications", () => {
  it("stores added and changed rows, removes deleted ones and asks for a rescan", async () => {
    const events = recordEvents("norva-files-rescan");
    notify("filesAdded", { rows: [{ path: "a.txt", name: "a.txt" }] });
    notify("filesChanged", { upserts: [{ path: "b.txt" }], deletes: ["a.txt"], rescan: true });
    await until(() => events.seen.length === 1);
    expect(await getKnownPaths()).toEqual(["/b.txt"]);
    notify("filesRemoved", { paths: ["b.txt"] });
    await until(async () => (await getKnownPaths()).length === 0);
    events.stop();
  });

  it("prunes the stale paths of a finished sync and reports it", async () => {
    await putRows([row("/a"), row("/b"), row("/c"), row("/d")]);
    const events = recordEvents("norva-files-sync-done");
    notify("filesSyncComplete", { staleClientPaths: ["/a", "/b", "/c"] });
    await waitFor(() => events.seen.length === 1, "sync done");
    expect(events.seen[0].detail).toEqual({ pathsSent: 0, staleClientPaths: ["/a", "/b", "/c"] });
    expect(await getKnownPaths()).toEqual(["/d"]);
    events.stop();
  });
});

describe("sync requests", () => {
  it("sends nothing before the session is known, then the folder and the known paths", async () => {
    const client = await signIn(server());
    await putRows([row("/docs/report.txt"), row("/gone.txt")]);
    await markPending([{ path: "/pending.txt" }]);
    await requestSyncForFolder("/");
    expect(filesSyncRequests()).toEqual([]);

    const done = recordEvents("norva-files-sync-done");
    const sessionId = client.getSessionId();
    initFilesSync({
      account: "ann",
      sessionId,
      notifyHttp: (path, body) => notifyHttp(client, path, body),
    });
    await requestSyncForFolder("/");
    expect(filesSyncRequests().map((c) => c.body)).toEqual([
      {
        account: "ann",
        sessionId,
        folderPath: "/",
        knownPaths: expect.arrayContaining(["/docs/report.txt", "/gone.txt"]),
      },
    ]);
    // The hub pushes the rows back through the session's notifications.
    await waitFor(() => done.seen.length === 1, "sync done", 20000);
    expect(done.seen[0].detail).toEqual({ pathsSent: 9, staleClientPaths: ["/gone.txt"] });
    expect((await getRowsInFolder("/docs")).map((r) => r.path)).toEqual(["/docs/report.txt"]);
    expect(await getRow("/gone.txt")).toBeUndefined();
    done.stop();

    await runCleanups();
    await requestSyncForFolder("/");
    expect(filesSyncRequests()).toHaveLength(1);
  });
});
