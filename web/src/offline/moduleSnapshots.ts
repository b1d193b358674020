// Contacts, calendar, notes and tasks kept for a start without the server:
// their folder lists in local storage, their items in the offline store, and
// both put back into the stores when the program opens offline.
import { watch } from "vue";
import { OVK_ACCOUNT } from "./folderKeys";
import { offlineMode } from "./gate";
import { whenUserPinned } from "./outbox";
import { moduleGetAll, modulePut } from "./store";

type Item = Record<string, unknown>;

/** The members of a module store the snapshots read and write. */
export interface ModuleStore {
  [member: string]: unknown;
  $subscribe: (callback: () => void) => () => void;
}

export interface ModuleSnapshot {
  name: "contacts" | "calendar" | "notes" | "tasks";
  list: string;
  idKeys: readonly string[];
  compositeKeys?: readonly string[];
  /** Items outside the selected folder are left out of the list. */
  byFolder: boolean;
  load: () => Promise<ModuleStore>;
}

const asModuleStore = (store: unknown) => store as ModuleStore;

export const MODULE_SNAPSHOTS: readonly ModuleSnapshot[] = [
  {
    name: "contacts",
    list: "contacts",
    idKeys: ["uid", "id"],
    byFolder: true,
    load: async () => asModuleStore((await import("../contacts/store")).useContactsStore()),
  },
  {
    name: "calendar",
    list: "events",
    idKeys: ["uid", "id"],
    compositeKeys: ["dtStart"],
    byFolder: false,
    load: async () => asModuleStore((await import("../calendar/store")).useCalendarStore()),
  },
  {
    name: "notes",
    list: "notes",
    idKeys: ["id", "uid"],
    byFolder: true,
    load: async () => asModuleStore((await import("../notes/store")).useNotesStore()),
  },
  {
    name: "tasks",
    list: "tasks",
    idKeys: ["id", "uid"],
    byFolder: true,
    load: async () => asModuleStore((await import("../tasks/store")).useTasksStore()),
  },
];

const QUIET_MS = 3_000;
const FOLDERS_PREFIX = "norva-offline-module-folders-";

/** The lists saved beside a module's folders, by snapshot name. */
function folderLists(module: ModuleSnapshot): Array<[member: string, snapshot: string]> {
  const lists: Array<[string, string]> = [["folders", module.name]];
  if (module.name === "calendar") {
    lists.push(
      ["availableCalendars", "calendar-available"],
      ["selectedCalendars", "calendar-selected"],
    );
  }
  return lists;
}

const keyText = (value: unknown): string =>
  value instanceof Date ? value.toISOString() : String(value);

/** The item's id in the store; null when it has none worth keeping. */
export function itemId(module: ModuleSnapshot, item: Item): string | null {
  const key = module.idKeys.find(
    (k) => item[k] !== undefined && item[k] !== null && item[k] !== "",
  );
  if (key === undefined) return null;
  const id = keyText(item[key]);
  if (id === "undefined" || id === "null") return null;
  return [id, ...(module.compositeKeys ?? []).map((k) => keyText(item[k]))].join("::");
}

/** The modification time in epoch milliseconds, when the item carries one. */
export function itemMtime(item: Item): number | null {
  const value = item.mtime ?? item.lastModified;
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value.getTime();
  if (typeof value === "string") {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? null : parsed;
  }
  return null;
}

function itemRaw(item: Item, json: string): string {
  for (const key of ["ics", "vcard", "raw"]) {
    if (typeof item[key] === "string") return item[key];
  }
  return json;
}

const DATE_MEMBERS = new Set(
  [
    "date",
    "start",
    "end",
    "dtstamp",
    "dtstart",
    "dtend",
    "created",
    "createdAt",
    "created_at",
    "modified",
    "modifiedAt",
    "modified_at",
    "mtime",
    "lastModified",
    "due",
    "dueDate",
    "completedAt",
    "completed_at",
  ].map((name) => name.toLowerCase()),
);
const DATE_TEXT = /^\d{4}-\d{2}-\d{2}T/;

/** Turns the date texts JSON left behind back into dates, at any depth. */
export function restoreDates<T>(value: T): T {
  if (Array.isArray(value)) return value.map((entry: unknown) => restoreDates(entry)) as T;
  if (!value || typeof value !== "object" || value instanceof Date) return value;
  const out: Item = {};
  for (const [key, member] of Object.entries(value)) {
    if (
      typeof member === "string" &&
      DATE_MEMBERS.has(key.toLowerCase()) &&
      DATE_TEXT.test(member)
    ) {
      const date = new Date(member);
      out[key] = Number.isNaN(date.getTime()) ? member : date;
    } else {
      out[key] = restoreDates(member);
    }
  }
  return out as T;
}

function readList(name: string): unknown[] | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(FOLDERS_PREFIX + name) ?? "null");
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

async function saveModule(module: ModuleSnapshot, store: ModuleStore): Promise<void> {
  for (const [member, snapshot] of folderLists(module)) {
    const list = store[member];
    if (Array.isArray(list) && list.length > 0) {
      try {
        localStorage.setItem(FOLDERS_PREFIX + snapshot, JSON.stringify(list));
      } catch (err) {
        console.warn(`[offline] ${snapshot} folders not saved:`, err);
      }
    }
  }
  const items = store[module.list];
  if (!Array.isArray(items)) return;
  let failed = 0;
  for (const item of items as Item[]) {
    if (!item || typeof item !== "object") continue;
    const id = itemId(module, item);
    if (id === null) continue;
    const json = JSON.stringify(item);
    try {
      await modulePut(module.name, OVK_ACCOUNT, id, itemRaw(item, json), json, itemMtime(item));
    } catch {
      failed += 1;
    }
  }
  if (failed > 0) console.warn(`[offline] ${module.name} snapshot: ${failed} item(s) not stored`);
}

/**
 * After three quiet seconds following a change of a module store, and once
 * a user is pinned, saves its folders and items. Returns the uninstall function.
 */
export async function installModuleSnapshotters(
  modules: readonly ModuleSnapshot[] = MODULE_SNAPSHOTS,
): Promise<() => void> {
  const stops: Array<() => void> = [];
  for (const module of modules) {
    let store: ModuleStore;
    try {
      store = await module.load();
    } catch (err) {
      console.warn(`[offline] ${module.name} snapshotter: store not available:`, err);
      continue;
    }
    let timer: ReturnType<typeof setTimeout> | null = null;
    const unsubscribe = store.$subscribe(() => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void whenUserPinned()
          .then(() => saveModule(module, store))
          .catch((err: unknown) => console.warn(`[offline] ${module.name} snapshot failed:`, err));
      }, QUIET_MS);
    });
    stops.push(() => {
      if (timer) clearTimeout(timer);
      unsubscribe();
    });
  }
  return () => stops.forEach((stop) => stop());
}

function folderPath(selected: unknown): string | undefined {
  if (typeof selected === "string") return selected;
  if (selected && typeof selected === "object") {
    const path = (selected as Item).path;
    if (typeof path === "string") return path;
  }
  return undefined;
}

async function storedItems(module: ModuleSnapshot, folder: string | undefined): Promise<Item[]> {
  const items: Item[] = [];
  for (const row of await moduleGetAll(module.name, OVK_ACCOUNT)) {
    try {
      const item = restoreDates(JSON.parse(row.parsedJson ?? "null") as unknown);
      if (!item || typeof item !== "object" || Array.isArray(item)) continue;
      const mailbox = (item as Item).mailbox;
      if (module.byFolder && mailbox !== undefined && mailbox !== null && mailbox !== folder)
        continue;
      items.push(item as Item);
    } catch {
      // an unreadable row is left out
    }
  }
  return items;
}

// Stores whose folder selection is already followed, once per page.
const watched = new WeakSet<ModuleStore>();

async function seedModule(module: ModuleSnapshot): Promise<void> {
  const store = await module.load();
  for (const [member, snapshot] of folderLists(module)) {
    const list = readList(snapshot);
    if (list) store[member] = restoreDates(list);
  }
  const folders = store.folders;
  if (Array.isArray(folders) && folders.length > 0) {
    if (typeof store.selectFolder === "function") {
      try {
        await (store.selectFolder as (folder: unknown) => unknown)(folders[0]);
      } catch (err) {
        console.warn(`[offline] ${module.name}: selecting the first folder failed:`, err);
      }
    } else {
      store.selectedFolder = folders[0];
    }
  }
  await whenUserPinned();
  store[module.list] = await storedItems(module, folderPath(store.selectedFolder));
  if (!module.byFolder || watched.has(store)) return;
  watched.add(store);
  watch(
    () => folderPath(store.selectedFolder),
    (folder) => {
      if (!offlineMode.value) return;
      storedItems(module, folder).then(
        (items) => (store[module.list] = items),
        (err: unknown) => console.warn(`[offline] ${module.name}: reload failed:`, err),
      );
    },
  );
}

/** Puts the saved folders and items back into the module stores. */
export async function seedModuleStores(
  modules: readonly ModuleSnapshot[] = MODULE_SNAPSHOTS,
): Promise<void> {
  await Promise.all(
    modules.map((module) =>
      seedModule(module).catch((err: unknown) =>
        console.warn(`[offline] seeding ${module.name} failed:`, err),
      ),
    ),
  );
}
