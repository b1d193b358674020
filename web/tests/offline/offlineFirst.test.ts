import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { config, DEFAULT_OFFLINE_CONFIG } from "../../src/offline/config";
import { markOffline, markOnline } from "../../src/offline/gate";
import { requireCachedBody, useOfflineFirst } from "../../src/offline/offlineFirst";
import { OfflineError } from "../../src/offline/store";
import { installFakeShell } from "../helpers/fakeShell";

let shell: ReturnType<typeof installFakeShell>;
const reader = useOfflineFirst();

beforeEach(() => {
  shell = installFakeShell();
  config.enabled = true;
  markOnline();
});

afterEach(() => {
  shell.uninstall();
  Object.assign(config, { ...DEFAULT_OFFLINE_CONFIG, pinnedFolders: [] });
  markOnline();
});

type Stored = "body" | "tombstone" | "nothing" | "error";

function storeHolds(what: Stored) {
  shell.answer("offline_body_get", () => {
    if (what === "error") throw new Error("database disk image is malformed");
    if (what === "nothing") return null;
    if (what === "tombstone") return { html: null, text: null, fetched_at: 1 };
    return { html: "<p>hi</p>", text: "hi", cid_json: "{}", fetched_at: 1 };
  });
}

describe("body", () => {
  const cached = { source: "cache", html: "<p>hi</p>", text: "hi", cidJson: "{}" };
  const network = { source: "network" };
  const unavailable = { source: "offline", unavailable: true };
  it.each<[Stored, boolean, object]>([
    ["body", false, cached],
    ["body", true, cached],
    ["tombstone", false, network],
    ["tombstone", true, unavailable],
    ["nothing", false, network],
    ["nothing", true, unavailable],
    ["error", false, network],
    ["error", true, unavailable],
  ])("stored %s, offline %s", async (what, offline, expected) => {
    storeHolds(what);
    if (offline) markOffline("test");
    expect(await reader.body("INBOX", "7")).toEqual(expected);
    expect(shell.calls[0].args).toEqual({ accountId: "__ovk__", folder: "INBOX", uid: "7" });
  });

  it("asks nothing while offline mode is off", async () => {
    config.enabled = false;
    markOffline("test");
    expect(await reader.body("INBOX", "7")).toEqual({ source: "network" });
    expect(await reader.moduleAll("notes")).toBeNull();
    expect(shell.calls).toEqual([]);
  });

  it("requireCachedBody gives the stored body or names the missing one", async () => {
    storeHolds("body");
    expect(await requireCachedBody("INBOX", "7", "acc")).toMatchObject({
      source: "cache",
      text: "hi",
    });
    storeHolds("tombstone");
    const error = await requireCachedBody("INBOX", "8").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(OfflineError);
    expect((error as Error).message).toBe("body INBOX:8 not in cache and network unavailable");
  });
});

describe("attachments, files and modules", () => {
  it("serve stored bytes with their details, else say where to go", async () => {
    shell.answer("offline_attachment_get", (args) =>
      args.partId === "2"
        ? { filename: "a.txt", mime: "text/plain", size: 2, blob_sha256: "ab", data_b64: "aGk=" }
        : null,
    );
    shell.answer("offline_file_get", () => ({
      path: "/a",
      size: 2,
      mtime: 9,
      blob_sha256: "ab",
      data_b64: "aGk=",
    }));
    const hi = new Uint8Array([104, 105]);
    expect(await reader.attachment("INBOX", "7", "2")).toEqual({
      source: "cache",
      data: hi,
      filename: "a.txt",
      mime: "text/plain",
      size: 2,
    });
    expect(shell.calls[0].args.includeData).toBe(true);
    expect(await reader.attachment("INBOX", "7", "3")).toEqual({ source: "network" });
    expect(await reader.file("/a")).toEqual({ source: "cache", data: hi, size: 2, mtime: 9 });
    markOffline("test");
    shell.fail("offline_file_get", "read: No such file or directory");
    expect(await reader.file("/a")).toEqual({ source: "offline", unavailable: true });
  });

  it("moduleAll answers the items, or null on a store error", async () => {
    shell.answer("offline_module_get_all", () => [{ item_id: "1", raw: "r", dirty: 0 }]);
    expect(await reader.moduleAll("notes")).toEqual([{ itemId: "1", raw: "r", dirty: false }]);
    shell.fail("offline_module_get_all", "database is locked");
    expect(await reader.moduleAll("notes", "acc")).toBeNull();
  });
});
