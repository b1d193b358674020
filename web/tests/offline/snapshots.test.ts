import { createPinia, defineStore, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick, ref } from "vue";
import type { FolderTreeNode } from "../../src/mail/api/folderTree";
import { offlineMode } from "../../src/offline/gate";
import {
  installModuleSnapshotters,
  itemId,
  itemMtime,
  MODULE_SNAPSHOTS,
  restoreDates,
  seedModuleStores,
  type ModuleSnapshot,
  type ModuleStore,
} from "../../src/offline/moduleSnapshots";
import { markUserPinned } from "../../src/offline/outbox";
import {
  getLastFolder,
  getMailboxSnapshot,
  installMailboxSnapshotter,
  type SnapshotSources,
} from "../../src/offline/snapshots";
import { installFakeShell } from "../helpers/fakeShell";

const node = (path: string): FolderTreeNode => ({
  path,
  name: path,
  messages: 0,
  unseen: 0,
  type: "folder",
  children: [],
});

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("the mailbox snapshotter", () => {
  it("saves at once, again when the tree fills, then at most every 10 s after changes", () => {
    vi.useFakeTimers();
    let tree: FolderTreeNode[] = [];
    let folder = "INBOX";
    let changed: () => void = () => {};
    const sources: SnapshotSources = {
      user: () => "ann",
      tree: () => tree,
      folder: () => folder,
      onChange: (listener) => ((changed = listener), () => (changed = () => {})),
    };
    const uninstall = installMailboxSnapshotter(sources);
    expect(getLastFolder("ann")).toBe("INBOX");
    // An empty tree is not saved over a good one.
    expect(getMailboxSnapshot("ann")).toBeNull();

    tree = [node("INBOX"), node("Sent")];
    vi.advanceTimersByTime(500);
    expect(getMailboxSnapshot("ann")?.map((n) => n.path)).toEqual(["INBOX", "Sent"]);
    expect(localStorage.getItem("norva-offline-last-user")).toBe("ann");

    tree = [...tree, node("Trash")];
    folder = "Sent";
    changed();
    changed();
    // Ten seconds after the save when the tree filled.
    vi.advanceTimersByTime(9_900);
    expect(getMailboxSnapshot("ann")).toHaveLength(2);
    vi.advanceTimersByTime(200);
    expect(getMailboxSnapshot("ann")).toHaveLength(3);
    expect(getLastFolder("ann")).toBe("Sent");

    uninstall();
    tree = [node("INBOX")];
    changed();
    vi.advanceTimersByTime(20_000);
    expect(getMailboxSnapshot("ann")).toHaveLength(3);
  });

  it("reads an unreadable or non-list snapshot as none", () => {
    for (const text of ["{not json", '{"path":"INBOX"}']) {
      localStorage.setItem("norva-offline-mailboxes-ann", text);
      expect(getMailboxSnapshot("ann")).toBeNull();
    }
  });
});

describe("module items", () => {
  const [contacts, calendar] = MODULE_SNAPSHOTS;

  it.each([
    [contacts, { uid: "c1", id: 7 }, "c1"],
    [contacts, { uid: "", id: 7 }, "7"],
    [contacts, { name: "no id" }, null],
    [contacts, { uid: "undefined" }, null],
    [contacts, { id: "null" }, null],
    [calendar, { uid: "e1", dtStart: "2026-01-02T10:00:00Z" }, "e1::2026-01-02T10:00:00Z"],
    [calendar, { id: 3, dtStart: new Date("2026-01-02T10:00:00Z") }, "3::2026-01-02T10:00:00.000Z"],
  ])("%# takes the first id key with a value", (module, item, id) => {
    expect(itemId(module, item)).toBe(id);
  });

  it.each([
    [{ mtime: 5 }, 5],
    [{ lastModified: new Date(7) }, 7],
    [{ lastModified: "1970-01-01T00:00:01Z" }, 1000],
    [{ lastModified: "yesterday-ish" }, null],
    [{}, null],
  ])("%# reads the modification time", (item, mtime) => {
    expect(itemMtime(item)).toBe(mtime);
  });

  it("turns the named date texts back into dates, nested and in lists, and leaves the rest", () => {
    const restored = restoreDates({
      dtStart: "2026-03-04T05:06:07Z",
      Due: "2026-03-04T00:00:00",
      title: "2026-03-04T05:06:07Z",
      created: "2026-03-04",
      modified: "2026-13-45Tnonsense",
      alarms: [{ date: "2026-03-04T05:00:00Z" }],
      nested: { inner: { completedAt: "2026-03-05T00:00:00Z" } },
    });
    expect(restored.dtStart).toEqual(new Date("2026-03-04T05:06:07Z"));
    expect(restored.Due).toBeInstanceOf(Date);
    expect(restored.title).toBe("2026-03-04T05:06:07Z");
    expect(restored.created).toBe("2026-03-04");
    expect(restored.modified).toBe("2026-13-45Tnonsense");
    expect(restored.alarms[0].date).toBeInstanceOf(Date);
    expect(restored.nested.inner.completedAt).toBeInstanceOf(Date);
  });
});

describe("module snapshots and seeding", () => {
  let shell: ReturnType<typeof installFakeShell>;
  const stored = new Map<string, Record<string, unknown>>();

  const useNotes = defineStore("test-notes", () => {
    const folders = ref<Array<{ path: string; created?: unknown }>>([]);
    const selectedFolder = ref<{ path: string } | null>(null);
    const notes = ref<Array<Record<string, unknown>>>([]);
    return { folders, selectedFolder, notes };
  });
  const notesModule: ModuleSnapshot = {
    name: "notes",
    list: "notes",
    idKeys: ["id", "uid"],
    byFolder: true,
    load: async () => useNotes() as unknown as ModuleStore,
  };

  beforeEach(() => {
    setActivePinia(createPinia());
    stored.clear();
    shell = installFakeShell();
    shell.answer("offline_module_put", (args) => {
      stored.set(String(args.itemId), args);
      return null;
    });
    shell.answer("offline_module_get_all", (args) =>
      [...stored.values()]
        .filter((row) => row.module === args.module)
        .map((row) => ({ item_id: row.itemId, raw: row.raw, parsed_json: row.parsedJson })),
    );
    markUserPinned();
  });

  afterEach(() => {
    shell.uninstall();
    offlineMode.value = false;
  });

  it("stores folders and items after 3 s of quiet, skipping items without an id", async () => {
    vi.useFakeTimers();
    const uninstall = await installModuleSnapshotters([notesModule]);
    const notes = useNotes();
    notes.folders = [{ path: "Notes" }];
    notes.notes = [
      { id: "n1", mailbox: "Notes", title: "one", lastModified: "2026-01-01T00:00:00Z" },
      { uid: "undefined", title: "no id" },
      { title: "none either" },
    ];
    await nextTick();
    await vi.advanceTimersByTimeAsync(2_000);
    notes.notes = [...notes.notes, { uid: "n2", raw: "RAW", title: "two" }];
    await nextTick();
    await vi.advanceTimersByTimeAsync(2_900);
    expect(stored.size).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    expect([...stored.keys()]).toEqual(["n1", "n2"]);
    expect(stored.get("n1")).toMatchObject({
      accountId: "__ovk__",
      raw: expect.stringContaining('"title":"one"'),
      serverMtime: Date.parse("2026-01-01T00:00:00Z"),
    });
    expect(stored.get("n2")!.raw).toBe("RAW");
    expect(JSON.parse(localStorage.getItem("norva-offline-module-folders-notes")!)).toEqual([
      { path: "Notes" },
    ]);
    uninstall();
  });

  it("seeds folders and the selected folder's items with dates, and reloads on a new selection while offline", async () => {
    localStorage.setItem(
      "norva-offline-module-folders-notes",
      JSON.stringify([{ path: "Notes", created: "2025-05-05T00:00:00Z" }, { path: "Notes/Work" }]),
    );
    const put = (id: string, item: Record<string, unknown>) =>
      stored.set(id, { module: "notes", itemId: id, raw: "", parsedJson: JSON.stringify(item) });
    put("a", { id: "a", mailbox: "Notes", modifiedAt: "2026-02-02T02:02:02Z" });
    put("b", { id: "b", mailbox: "Notes/Work" });
    put("c", { id: "c" });
    stored.set("bad", { module: "notes", itemId: "bad", raw: "", parsedJson: "{broken" });

    await seedModuleStores([notesModule]);
    const notes = useNotes();
    expect(notes.folders[0].created).toEqual(new Date("2025-05-05T00:00:00Z"));
    expect(notes.selectedFolder?.path).toBe("Notes");
    expect(notes.notes.map((n) => n.id)).toEqual(["a", "c"]);
    expect(notes.notes[0].modifiedAt).toBeInstanceOf(Date);

    notes.selectedFolder = notes.folders[1];
    await nextTick();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(notes.notes.map((n) => n.id)).toEqual(["a", "c"]);

    offlineMode.value = true;
    notes.selectedFolder = notes.folders[0];
    await nextTick();
    notes.selectedFolder = notes.folders[1];
    await vi.waitFor(() => expect(notes.notes.map((n) => n.id)).toEqual(["b", "c"]));
  });

  it("goes on with the other modules when one store cannot be loaded", async () => {
    const broken: ModuleSnapshot = {
      ...notesModule,
      name: "tasks",
      load: () => Promise.reject(new Error("no tasks")),
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.setItem("norva-offline-module-folders-notes", JSON.stringify([{ path: "N" }]));
    await seedModuleStores([broken, notesModule]);
    expect(useNotes().selectedFolder?.path).toBe("N");
    expect(warn).toHaveBeenCalledWith("[offline] seeding tasks failed:", expect.any(Error));
    warn.mockRestore();
  });
});
