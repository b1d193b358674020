import { describe, expect, it, vi } from "vitest";
import { putRows } from "../../src/files/filesSync";
import {
  fileDirCreate,
  fileDirRemove,
  getFolderTree,
  listFiles,
  loadFolderChildren,
} from "../../src/files/storage";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer, waitFor } from "../helpers/zenroServer";
import { sentOps, signIn } from "./storageSession";

vi.mock("../../src/files/filesSync", () => ({ putRows: vi.fn(async () => {}) }));

const { server } = useZenroServer();
useEngine();

describe("folder listings", () => {
  it("asks the root without a directory and sorts directories first, then by locale", async () => {
    await signIn(server());
    const entries = await listFiles("/");
    expect(entries.map((e) => [e.path, e.type])).toEqual([
      ["/docs", "directory"],
      ["/Music", "directory"],
      ["/private", "directory"],
      ["/a.txt", "file"],
      ["/B.txt", "file"],
      ["/ébauche.txt", "file"],
      ["/f.txt", "file"],
    ]);
    expect(sentOps(server(), "fileList")).toEqual(["<fileList/>"]);
  });

  it.each([
    ["docs", '<fileList directory="/docs"/>', ["/docs/report.txt"]],
    ["/docs", '<fileList directory="/docs"/>', ["/docs/report.txt"]],
    [
      "~bob/Shared",
      '<fileList directory="~bob/Shared"/>',
      ["~bob/Shared/2026", "~bob/Shared/plan.txt"],
    ],
  ])("lists %s as %s and fills the paths below it", async (directory, request, paths) => {
    await signIn(server());
    expect((await listFiles(directory)).map((e) => e.path)).toEqual(paths);
    expect(sentOps(server(), "fileList")).toEqual([request]);
  });

  it("seeds the files mirror with every entry, and a failing seed costs only the seed", async () => {
    await signIn(server());
    server().files.node("ann", "/docs/report.txt")!.accessPwd = "K3y";
    vi.mocked(putRows).mockClear();
    await listFiles("docs");
    await waitFor(() => vi.mocked(putRows).mock.calls.length === 1, "the mirror seed");
    expect(vi.mocked(putRows).mock.calls[0][0]).toEqual([
      {
        path: "/docs/report.txt",
        name: "report.txt",
        type: "file",
        size: 6,
        modified: null,
        isLocked: false,
        lockedBy: "",
        lockToken: "",
        lockTimeTill: "",
        hasACL: false,
        hasPublicLink: true,
        additionalState: 1,
      },
    ]);

    vi.mocked(putRows).mockRejectedValueOnce(new Error("quota"));
    expect(await listFiles("docs")).toHaveLength(1);
    await waitFor(
      () =>
        vi
          .mocked(console.warn)
          .mock.calls.some((c) => c[0] === "[listFiles] filesSync seed failed:"),
      "the seed failure",
    );
  });

  it("gives a refused listing's error to the caller", async () => {
    await signIn(server());
    await expect(listFiles("nowhere")).rejects.toThrow("storage directory is not found");
  });
});

describe("directory creation", () => {
  it("creates a directory once per user, across page loads, and again after its removal", async () => {
    sessionStorage.setItem("norva-wopi-u", "ann");
    await signIn(server());
    await fileDirCreate("/Projects");
    await fileDirCreate("/Projects");
    expect(server().files.node("ann", "/Projects")?.dir).toBe(true);

    // A new page: only the local-storage key remembers.
    vi.resetModules();
    const reloaded = await import("../../src/files/storage");
    const { initZENROClient } = await import("../../src/core/client");
    await initZENROClient({ baseUrl: server().url }).login("ann", "ann-pass");
    await reloaded.fileDirCreate("/Projects");
    expect(sentOps(server(), "fileDirCreate")).toEqual(['<fileDirCreate fileName="/Projects"/>']);

    // Another user of this browser asks once too; "already exists" is not an error.
    sessionStorage.setItem("norva-wopi-u", "cara");
    await reloaded.fileDirCreate("/Projects");
    await reloaded.fileDirCreate("/Projects");
    expect(sentOps(server(), "fileDirCreate")).toHaveLength(2);

    await reloaded.fileDirRemove("/Projects");
    await reloaded.fileDirCreate("/Projects");
    expect(sentOps(server(), "fileDirCreate")).toHaveLength(3);
    expect(localStorage.getItem("norva-filedircreate:cara:/Projects")).toBe("1");
  });

  it("forgets a removed directory in this page as well", async () => {
    await signIn(server());
    await fileDirCreate("/Tmp");
    await fileDirRemove("/Tmp");
    expect(server().files.node("ann", "/Tmp")).toBeUndefined();
    await fileDirCreate("/Tmp");
    expect(sentOps(server(), "fileDirCreate")).toHaveLength(2);
    expect(localStorage.getItem("norva-filedircreate:_:/Tmp")).toBe("1");
  });
});

describe("folder tree", () => {
  it("puts the own folders under the root and the shared ones per owner, in order of first appearance", async () => {
    await signIn(server());
    const tree = await getFolderTree();
    const shape = (nodes: typeof tree): unknown[] =>
      nodes.map((n) => [n.type, n.path, n.name, n.hasChildren, shape(n.children)]);
    expect(shape(tree)).toEqual([
      [
        "files",
        "/",
        "All Files",
        true,
        [
          ["folder", "/docs", "docs", true, []],
          ["folder", "/Music", "Music", true, []],
          ["folder", "/private", "private", true, []],
        ],
      ],
      [
        "sharedRoot",
        "$shared$",
        "Shared with me",
        true,
        [
          [
            "sharedOwner",
            "~bob@example.test",
            "bob",
            true,
            [
              ["sharedFolder", "~bob@example.test/Shared", "Shared", true, []],
              ["sharedFolder", "~bob@example.test/Shared/2026", "2026", true, []],
            ],
          ],
          ["sharedOwner", "~cara", "cara", true, [["sharedFolder", "~cara", "Files", true, []]]],
        ],
      ],
    ]);
    expect(tree[1].isVirtual).toBe(true);
    expect(tree[1].children[0]).toMatchObject({ isVirtual: true, owner: "bob@example.test" });
    expect((await loadFolderChildren("~bob/Shared")).map((n) => n.path)).toEqual([
      "~bob/Shared/2026",
    ]);
  });

  it.each([
    ["a failed listing", "fileList", [["files", "/", false, 0]]],
    ["a failed subscription list", "fileSubList", [["files", "/", true, 3]]],
  ])("gives the root alone after %s", async (_, op, expected) => {
    await signIn(server());
    server().switches.opErrorText = { [op]: "storage is offline" };
    const tree = await getFolderTree();
    expect(tree.map((n) => [n.type, n.path, n.hasChildren, n.children.length])).toEqual(expected);
  });
});
