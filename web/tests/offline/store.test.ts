// The facade's call shapes against a recording bridge; the real store is
// the browser tests' (e2e/offline.test.ts).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { config, DEFAULT_OFFLINE_CONFIG } from "../../src/offline/config";
import { accountIdForFolder, isImapFolder, mailboxForFolder } from "../../src/offline/folderKeys";
import { inventorySnapshot } from "../../src/offline/inventory";
import * as store from "../../src/offline/store";
import { installFakeShell } from "../helpers/fakeShell";

let shell: ReturnType<typeof installFakeShell>;

beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  shell.uninstall();
  Object.assign(config, { ...DEFAULT_OFFLINE_CONFIG, pinnedFolders: [] });
  vi.restoreAllMocks();
});

const bytes = new Uint8Array([0, 1, 2, 250, 255]);
const bytesB64 = Buffer.from(bytes).toString("base64");

describe("call shapes", () => {
  const A = "__ovk__";
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    [
      "bodyPut",
      () => store.bodyPut(A, "INBOX", "7", "<p>x</p>"),
      "offline_body_put",
      {
        accountId: A,
        folder: "INBOX",
        uid: "7",
        html: "<p>x</p>",
        text: null,
        cidJson: null,
        headersJson: null,
      },
    ],
    [
      "bodyGet",
      () => store.bodyGet(A, "INBOX", "7"),
      "offline_body_get",
      { accountId: A, folder: "INBOX", uid: "7" },
    ],
    [
      "bodyGetMany",
      () => store.bodyGetMany(A, "INBOX", ["1", "2"]),
      "offline_body_get_many",
      { accountId: A, folder: "INBOX", uids: ["1", "2"] },
    ],
    [
      "bodyHas",
      () => store.bodyHas(A, "INBOX", "7"),
      "offline_body_has",
      { accountId: A, folder: "INBOX", uid: "7" },
    ],
    [
      "bodyDelete",
      () => store.bodyDelete(A, "INBOX", "7"),
      "offline_body_delete",
      { accountId: A, folder: "INBOX", uid: "7" },
    ],
    [
      "bodyDeleteBatch",
      () => store.bodyDeleteBatch(A, "INBOX", ["1"]),
      "offline_body_delete_batch",
      { accountId: A, folder: "INBOX", uids: ["1"] },
    ],
    [
      "bodyMissingUids",
      () => store.bodyMissingUids(A, "INBOX", ["1", "3"]),
      "offline_body_missing_uids",
      { accountId: A, folder: "INBOX", candidateUids: ["1", "3"] },
    ],
    [
      "bodySearch",
      () => store.bodySearch("  budget ", { folder: "INBOX" }),
      "offline_body_search",
      { query: "budget", accountId: null, folder: "INBOX", limit: null, orderBy: null },
    ],
    [
      "bodySearch with every option",
      () => store.bodySearch("q", { accountId: "a", folder: "f", limit: 5, orderBy: "date" }),
      "offline_body_search",
      { query: "q", accountId: "a", folder: "f", limit: 5, orderBy: "date" },
    ],
    [
      "bodySearchCount",
      () => store.bodySearchCount(" q ", { accountId: "a" }),
      "offline_body_search_count",
      { query: "q", accountId: "a", folder: null },
    ],
    ["bodySearchBackfill", () => store.bodySearchBackfill(), "offline_body_search_backfill", {}],
    ["bodyStats", () => store.bodyStats(), "offline_body_stats", {}],
    [
      "bodyEvictLRU",
      () => store.bodyEvictLRU(4096),
      "offline_body_evict_lru",
      { bytesToFree: 4096 },
    ],
    [
      "getBackfillStamp",
      () => store.getBackfillStamp(A, "INBOX"),
      "offline_backfill_stamp_get",
      { accountId: A, folder: "INBOX" },
    ],
    [
      "setBackfillStamp",
      () => store.setBackfillStamp(A, "INBOX", "s9"),
      "offline_backfill_stamp_set",
      { accountId: A, folder: "INBOX", syncId: "s9" },
    ],
    [
      "attachmentPut",
      () =>
        store.attachmentPut({
          accountId: A,
          folder: "INBOX",
          uid: "7",
          partId: "2",
          size: 5,
          data: bytes,
        }),
      "offline_attachment_put",
      {
        accountId: A,
        folder: "INBOX",
        uid: "7",
        partId: "2",
        filename: null,
        mime: null,
        size: 5,
        dataB64: bytesB64,
      },
    ],
    [
      "attachmentPut with base64",
      () =>
        store.attachmentPut({
          accountId: A,
          folder: "F",
          uid: "7",
          partId: "2",
          filename: "a.pdf",
          mime: "application/pdf",
          size: 3,
          dataB64: "not-checked",
        }),
      "offline_attachment_put",
      {
        accountId: A,
        folder: "F",
        uid: "7",
        partId: "2",
        filename: "a.pdf",
        mime: "application/pdf",
        size: 3,
        dataB64: "not-checked",
      },
    ],
    [
      "attachmentGet",
      () => store.attachmentGet(A, "INBOX", "7", "2"),
      "offline_attachment_get",
      { accountId: A, folder: "INBOX", uid: "7", partId: "2", includeData: false },
    ],
    [
      "attachmentHas",
      () => store.attachmentHas(A, "INBOX", "7", "2"),
      "offline_attachment_has",
      { accountId: A, folder: "INBOX", uid: "7", partId: "2" },
    ],
    ["attachmentStats", () => store.attachmentStats(), "offline_attachment_stats", {}],
    [
      "attachmentBytesBySha",
      () => store.attachmentBytesBySha("ab"),
      "offline_blob_get_base64",
      { sha: "ab" },
    ],
    ["blobGet", () => store.blobGet("cd"), "offline_blob_get_base64", { sha: "cd" }],
    ["blobStats", () => store.blobStats(), "offline_blob_stats", {}],
    [
      "filePut",
      () => store.filePut({ path: "/Docs/a.txt", size: 5, data: bytes.buffer }),
      "offline_file_put",
      { path: "/Docs/a.txt", size: 5, mtime: null, dataB64: bytesB64 },
    ],
    [
      "fileGet",
      () => store.fileGet("/Docs/a.txt", true),
      "offline_file_get",
      { path: "/Docs/a.txt", includeData: true },
    ],
    ["fileHas", () => store.fileHas("/Docs/a.txt"), "offline_file_has", { path: "/Docs/a.txt" }],
    ["fileStats", () => store.fileStats(), "offline_file_stats", {}],
    [
      "modulePut",
      () => store.modulePut("notes", A, "n1", "<raw/>"),
      "offline_module_put",
      {
        module: "notes",
        accountId: A,
        itemId: "n1",
        raw: "<raw/>",
        parsedJson: null,
        serverMtime: null,
      },
    ],
    [
      "moduleGet",
      () => store.moduleGet("notes", A, "n1"),
      "offline_module_get",
      { module: "notes", accountId: A, itemId: "n1" },
    ],
    [
      "moduleGetAll",
      () => store.moduleGetAll("tasks", A),
      "offline_module_get_all",
      { module: "tasks", accountId: A },
    ],
    [
      "moduleDelete",
      () => store.moduleDelete("notes", A, "n1"),
      "offline_module_delete",
      { module: "notes", accountId: A, itemId: "n1" },
    ],
  ])("%s", async (_name, call, command, args) => {
    shell.answer("offline_module_get_all", () => []);
    shell.answer("offline_body_get_many", () => []);
    shell.answer("offline_attachment_stats", () => ({ count: 0, bytes: 0, unique_blobs: 0 }));
    shell.answer("offline_file_stats", () => ({ count: 0, bytes: 0, unique_blobs: 0 }));
    await call();
    expect(shell.calls).toEqual([{ command, args }]);
  });

  it("makes no native call for empty uid lists and blank queries", async () => {
    expect(await store.bodyMissingUids("a", "f", [])).toEqual([]);
    expect(await store.bodyDeleteBatch("a", "f", [])).toBe(0);
    expect(await store.bodyGetMany("a", "f", [])).toEqual(new Map());
    expect(await store.bodySearch("   ")).toEqual([]);
    expect(await store.bodySearchCount("\t")).toBe(0);
    expect(shell.calls).toEqual([]);
  });

  it("refuses a put without bytes before calling", async () => {
    const base = { accountId: "a", folder: "f", uid: "1", partId: "1", size: 1 };
    await expect(store.attachmentPut(base)).rejects.toThrow(
      "attachmentPut: data or dataB64 required",
    );
    await expect(store.filePut({ path: "/x", size: 1 })).rejects.toThrow(
      "filePut: data or dataB64 required",
    );
    expect(shell.calls).toEqual([]);
  });

  it("moduleStats asks the four modules at once and counts a failing one 0", async () => {
    shell.answer("offline_module_get_all", (args) => {
      if (args.module === "notes") throw new Error("notes broke");
      return Array.from({ length: String(args.module).length }, () => ({
        item_id: "x",
        raw: "",
        dirty: 0,
      }));
    });
    expect(await store.moduleStats("acc")).toEqual({
      contacts: 8,
      calendar: 8,
      notes: 0,
      tasks: 5,
    });
    expect(shell.calls.map((c) => c.args)).toEqual(
      ["contacts", "calendar", "notes", "tasks"].map((module) => ({ module, accountId: "acc" })),
    );
  });
});

describe("bytes", () => {
  it("are converted in slices of 32,768 and match the standard base64", async () => {
    const data = Uint8Array.from({ length: 65537 }, (_, i) => (i * 7) & 255);
    const fromCharCode = vi.spyOn(String, "fromCharCode");
    await store.filePut({ path: "/big", size: data.length, data });
    const slices = fromCharCode.mock.calls.map((args) => args.length);
    fromCharCode.mockRestore();
    expect(slices).toEqual([32768, 32768, 1]);
    expect(shell.calls[0].args.dataB64).toBe(Buffer.from(data).toString("base64"));
  });
});

describe("rows", () => {
  it("arrive in camel case, NULL columns left out, bytes decoded", async () => {
    shell.answer("offline_body_get", () => ({
      html: "<p>x</p>",
      text: null,
      cid_json: "{}",
      fetched_at: 5,
      html_bytes: 8,
      text_bytes: 0,
      headers_json: null,
    }));
    shell.answer("offline_attachment_get", () => ({
      filename: "a.bin",
      mime: null,
      size: 5,
      blob_sha256: "ab",
      data_b64: bytesB64,
    }));
    shell.answer("offline_module_get_all", () => [
      { item_id: "1", raw: "r", parsed_json: null, server_mtime: 3, local_mtime: null, dirty: 1 },
      { item_id: "2", raw: "r", parsed_json: "{}", server_mtime: null, local_mtime: 4, dirty: 0 },
    ]);
    shell.answer("offline_body_get_many", () => [
      { uid: "9", html: null, text: "t", headers_json: "{}" },
    ]);
    expect(await store.bodyGet("a", "f", "1")).toEqual({
      html: "<p>x</p>",
      cidJson: "{}",
      fetchedAt: 5,
      htmlBytes: 8,
      textBytes: 0,
    });
    expect(await store.attachmentGet("a", "f", "1", "2", true)).toEqual({
      filename: "a.bin",
      size: 5,
      sha256: "ab",
      data: bytes,
    });
    expect(await store.moduleGetAll("notes", "a")).toEqual([
      { itemId: "1", raw: "r", serverMtime: 3, dirty: true },
      { itemId: "2", raw: "r", parsedJson: "{}", localMtime: 4, dirty: false },
    ]);
    expect(await store.bodyGetMany("a", "f", ["9", "10"])).toEqual(
      new Map([["9", { text: "t", headersJson: "{}" }]]),
    );
  });
});

describe("failures", () => {
  const noUser = "offline: no current user — call offline_set_current_user first";

  it.each<[string, string, () => Promise<unknown>, unknown]>([
    [
      "bodyGetMany",
      "[bodies] bodyGetMany failed:",
      () => store.bodyGetMany("a", "f", ["1"]),
      new Map(),
    ],
    ["bodySearch", "[offline] bodySearch failed:", () => store.bodySearch("q"), []],
    ["bodySearchCount", "[offline] bodySearchCount failed:", () => store.bodySearchCount("q"), 0],
    [
      "bodySearchBackfill",
      "[offline] bodySearchBackfill failed:",
      () => store.bodySearchBackfill(),
      0,
    ],
    [
      "getBackfillStamp",
      "[bodies] getBackfillStamp failed:",
      () => store.getBackfillStamp("a", "f"),
      null,
    ],
    [
      "setBackfillStamp",
      "[bodies] setBackfillStamp failed:",
      () => store.setBackfillStamp("a", "f", "s"),
      undefined,
    ],
  ])("%s logs and falls back", async (_name, text, call, fallback) => {
    for (const c of [
      "offline_body_get_many",
      "offline_body_search",
      "offline_body_search_count",
      "offline_body_search_backfill",
      "offline_backfill_stamp_get",
      "offline_backfill_stamp_set",
    ])
      shell.fail(c, noUser);
    expect(await call()).toEqual(fallback);
    expect(console.warn).toHaveBeenCalledWith(text, noUser);
  });

  it("the others reject with the native text unchanged", async () => {
    shell.fail("offline_body_get", noUser);
    shell.fail("offline_attachment_put", "base64: invalid symbol '!' at offset 0");
    await expect(store.bodyGet("a", "f", "1")).rejects.toBe(noUser);
    await expect(
      store.attachmentPut({
        accountId: "a",
        folder: "f",
        uid: "1",
        partId: "1",
        size: 1,
        dataB64: "!",
      }),
    ).rejects.toBe("base64: invalid symbol '!' at offset 0");
  });

  it("outside the desktop shell every call that does not swallow fails with OfflineError", async () => {
    shell.uninstall();
    expect(store.isShellRuntime()).toBe(false);
    const calls: Array<() => Promise<unknown>> = [
      () => store.bodyPut("a", "f", "1"),
      () => store.bodyGet("a", "f", "1"),
      () => store.bodyHas("a", "f", "1"),
      () => store.bodyDelete("a", "f", "1"),
      () => store.bodyDeleteBatch("a", "f", ["1"]),
      () => store.bodyMissingUids("a", "f", ["1"]),
      () => store.bodyStats(),
      () => store.bodyEvictLRU(1),
      () =>
        store.attachmentPut({
          accountId: "a",
          folder: "f",
          uid: "1",
          partId: "1",
          size: 1,
          dataB64: "AA==",
        }),
      () => store.attachmentGet("a", "f", "1", "1"),
      () => store.attachmentHas("a", "f", "1", "1"),
      () => store.attachmentStats(),
      () => store.blobGet("ab"),
      () => store.blobStats(),
      () => store.filePut({ path: "/x", size: 1, dataB64: "AA==" }),
      () => store.fileGet("/x"),
      () => store.fileHas("/x"),
      () => store.fileStats(),
      () => store.modulePut("notes", "a", "1", "r"),
      () => store.moduleGet("notes", "a", "1"),
      () => store.moduleGetAll("notes", "a"),
      () => store.moduleDelete("notes", "a", "1"),
      () => inventorySnapshot(),
    ];
    for (const call of calls) {
      const error = await call().then(
        () => null,
        (e: unknown) => e,
      );
      expect(error).toBeInstanceOf(store.OfflineError);
      expect((error as Error).name).toBe("OfflineError");
      expect((error as Error).message).toMatch(/desktop-only/);
    }
  });
});

describe("inventorySnapshot", () => {
  const inventory = {
    root: "/data/offline",
    bodies_db_bytes: 4096,
    outbox_db_bytes: 512,
    total_bytes: 6_000_000_000,
  };

  it("sets the totals against the quota", async () => {
    config.storageQuotaMB = 5000;
    shell.answer("offline_inventory", () => inventory);
    shell.answer("offline_body_stats", () => ({ count: 3, bytes: 999 }));
    shell.answer("offline_attachment_stats", () => ({ count: 2, bytes: 20, unique_blobs: 1 }));
    shell.answer("offline_file_stats", () => ({ count: 1, bytes: 10, unique_blobs: 1 }));
    shell.answer("offline_blob_stats", () => ({ count: 2, bytes: 30 }));
    shell.answer("offline_module_get_all", (args) =>
      args.module === "notes" ? [{ item_id: "n", raw: "", dirty: 0 }] : [],
    );
    expect(await inventorySnapshot()).toEqual({
      root: "/data/offline",
      bodiesDb: { bytes: 4096, count: 3 },
      attachments: { count: 2, bytes: 20, uniqueBlobs: 1 },
      files: { count: 1, bytes: 10, uniqueBlobs: 1 },
      blobs: { count: 2, bytes: 30 },
      modules: { contacts: 0, calendar: 0, notes: 1, tasks: 0 },
      outboxDbBytes: 512,
      totalBytes: 6_000_000_000,
      quotaBytes: 5_242_880_000,
      overQuotaBytes: 757_120_000,
    });
  });

  it("counts zeros for failing statistics, and fails with the inventory", async () => {
    shell.answer("offline_inventory", () => ({ ...inventory, total_bytes: 100 }));
    for (const c of [
      "offline_body_stats",
      "offline_attachment_stats",
      "offline_file_stats",
      "offline_blob_stats",
      "offline_module_get_all",
    ])
      shell.fail(c, "database is locked");
    expect(await inventorySnapshot()).toMatchObject({
      bodiesDb: { bytes: 4096, count: 0 },
      attachments: { count: 0, bytes: 0, uniqueBlobs: 0 },
      files: { count: 0, bytes: 0, uniqueBlobs: 0 },
      blobs: { count: 0, bytes: 0 },
      modules: { contacts: 0, calendar: 0, notes: 0, tasks: 0 },
      overQuotaBytes: 100 - 5000 * 1024 * 1024,
    });
    shell.fail("offline_inventory", "offline root not initialised — call init first");
    await expect(inventorySnapshot()).rejects.toBe(
      "offline root not initialised — call init first",
    );
  });
});

describe("folder keys", () => {
  it.each([
    ["INBOX", false, "__ovk__", "INBOX"],
    ["__imap__/acc1/INBOX/Sub", true, "acc1", "INBOX/Sub"],
    ["__imap__/acc1/", true, "acc1", ""],
    ["__imap__/acc1", true, "__ovk__", ""],
    ["__imap__//INBOX", true, "__ovk__", ""],
    ["__local__/drafts", false, "__ovk__", "__local__/drafts"],
  ])("%s", (folder, imap, account, mailbox) => {
    expect(isImapFolder(folder)).toBe(imap);
    expect(accountIdForFolder(folder)).toBe(account);
    expect(mailboxForFolder(folder)).toBe(mailbox);
  });
});
