import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FolderTreeNode } from "../../src/mail/api/folderTree";
import type { FolderMeta } from "../../src/mail/cache/types";
import { RESET_MARKER_KEY, RESET_VERSION, runFolderResetOnce } from "../../src/offline/folderReset";
import { installFakeShell } from "../helpers/fakeShell";

const metas = vi.hoisted(() => new Map<string, Record<string, unknown>>());
const cleared = vi.hoisted(() => [] as string[]);

vi.mock("../../src/mail/cache/mailCache", () => ({
  getFolderMeta: async (folder: string) => metas.get(folder) ?? null,
  setFolderMeta: async (folder: string, meta: FolderMeta) => void metas.set(folder, { ...meta }),
}));
vi.mock("../../src/mail/cache/desktopCache", () => ({
  clearDesktopFolderCache: (folder: string) => void cleared.push(folder),
}));

const node = (path: string, children: FolderTreeNode[] = []): FolderTreeNode => ({
  path,
  name: path,
  messages: 0,
  unseen: 0,
  type: "folder",
  children,
});

let shell: ReturnType<typeof installFakeShell>;

beforeEach(() => {
  vi.useFakeTimers();
  shell = installFakeShell();
  metas.clear();
  cleared.length = 0;
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  shell.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the one-time folder reset", () => {
  it("resets the server folders' sync ids, wipes the caches, and runs only once", async () => {
    metas.set("INBOX", {
      uidValidity: 9,
      syncID: "41",
      lastSync: 5,
      messageCount: 3,
      clientID: "c",
    });
    metas.set("INBOX/Sub", { syncID: "0", lastSync: 5 });
    metas.set("__imap__/a1/INBOX", { syncID: "12", lastSync: 5 });
    let tree: FolderTreeNode[] = [];
    let session = false;
    const run = runFolderResetOnce({ hasSession: () => session, tree: () => tree });
    await vi.advanceTimersByTimeAsync(10_000);
    session = true;
    await vi.advanceTimersByTimeAsync(1_000);
    tree = [node("INBOX", [node("INBOX/Sub")]), node("__imap__/a1/INBOX"), node("Sent")];
    await vi.advanceTimersByTimeAsync(400);
    await run;

    expect(metas.get("INBOX")).toEqual({
      uidValidity: 9,
      syncID: "0",
      lastSync: 0,
      messageCount: 3,
      clientID: "c",
    });
    expect(metas.get("INBOX/Sub")).toEqual({ syncID: "0", lastSync: 5 });
    expect(metas.get("__imap__/a1/INBOX")).toMatchObject({ syncID: "12" });
    expect(cleared).toEqual(["INBOX", "INBOX/Sub", "__imap__/a1/INBOX", "Sent"]);
    expect(localStorage.getItem(RESET_MARKER_KEY)).toBe(RESET_VERSION);
    expect(console.log).toHaveBeenCalledWith(
      `[offline] one-shot syncID reset: 1/4 folders reset, 4 WASM caches wiped (server-upgrade migration ${RESET_VERSION})`,
    );

    metas.set("INBOX", { syncID: "42", lastSync: 1 });
    await runFolderResetOnce({ hasSession: () => true, tree: () => tree });
    expect(metas.get("INBOX")).toEqual({ syncID: "42", lastSync: 1 });
  });

  it("leaves a folder alone that synced with this server while the reset waited", async () => {
    metas.set("INBOX", { syncID: "41", lastSync: 5 });
    let session = false;
    const tree = [node("INBOX"), node("Sent")];
    const run = runFolderResetOnce({ hasSession: () => session, tree: () => tree });
    await vi.advanceTimersByTimeAsync(2_000);
    const synced = { syncID: "3", lastSync: Date.now(), messageCount: 2 };
    metas.set("Sent", synced);
    session = true;
    await vi.advanceTimersByTimeAsync(400);
    await run;
    expect(metas.get("Sent")).toEqual(synced);
    expect(metas.get("INBOX")).toEqual({ syncID: "0", lastSync: 0 });
    expect(cleared).toEqual(["INBOX"]);
  });

  it("without a session within 60 s leaves the marker unset for the next start", async () => {
    metas.set("INBOX", { syncID: "41", lastSync: 5 });
    const run = runFolderResetOnce({ hasSession: () => false, tree: () => [node("INBOX")] });
    await vi.advanceTimersByTimeAsync(60_200);
    await run;
    expect(localStorage.getItem(RESET_MARKER_KEY)).toBeNull();
    expect(metas.get("INBOX")).toEqual({ syncID: "41", lastSync: 5 });
    expect(cleared).toEqual([]);
  });
});
