import { afterEach, describe, expect, it } from "vitest";
import { folderNamesFromCacheText, rebuildTreeFromCache } from "../../src/offline/treeRebuild";
import { installFakeShell } from "../helpers/fakeShell";

// A cache file as older versions wrote it: a byte-order mark, folders nested
// under container members, and lists that are not message lists.
const CACHE_FILE =
  "\uFEFF" +
  JSON.stringify({
    version: 3,
    folders: {
      INBOX: [{ uid: 1, subject: "a" }],
      emails: { "Projects/2026": [{ UID: "7" }] },
      Empty: [],
      Labels: ["red", "blue"],
    },
    data: { cache: { Receipts: [{ subject: "paid" }] } },
    other: { Hidden: [{ uid: 2 }] },
    Top: [{ uid: 3 }],
  });

describe("the tree rebuilt from the cache", () => {
  let shell: ReturnType<typeof installFakeShell> | undefined;
  afterEach(() => shell?.uninstall());

  it("finds the message lists under the container members at any depth", () => {
    expect(folderNamesFromCacheText(CACHE_FILE).sort()).toEqual(
      ["INBOX", "Projects/2026", "Receipts", "Top"].sort(),
    );
    expect(folderNamesFromCacheText("not json")).toEqual([]);
  });

  it("adds the well-known names with cached messages and builds flat nodes", async () => {
    shell = installFakeShell();
    shell.answer("get_cache_file_path", ({ username }) => `/cache/${String(username)}_cache.json`);
    shell.answer("read_cache_file", ({ filePath }) =>
      filePath === "/cache/ann_cache.json" ? CACHE_FILE : "",
    );
    const counts: Record<string, number> = { Sent: 4, Spam: 0, "testliste/reports": 1, INBOX: 2 };
    const tree = await rebuildTreeFromCache("ann", true, (folder) => counts[folder] ?? 0);
    expect(tree.map((n) => n.path)).toEqual([
      "INBOX",
      "Projects/2026",
      "Receipts",
      "Top",
      "Sent",
      "testliste/reports",
    ]);
    expect(tree[1]).toEqual({
      path: "Projects/2026",
      name: "2026",
      messages: 0,
      unseen: 0,
      type: "folder",
      children: [],
    });
    expect(tree[0].type).toBe("inbox");
  });

  it("outside the shell, or with an unreadable file, uses the counts alone", async () => {
    shell = installFakeShell();
    shell.fail("read_cache_file", "no such file");
    const count = (folder: string) => (folder === "Drafts" ? 1 : 0);
    for (const inShell of [true, false]) {
      const tree = await rebuildTreeFromCache("ann", inShell, count);
      expect(tree.map((n) => n.path)).toEqual(["Drafts"]);
    }
  });
});
