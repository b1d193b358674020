// The prefetch of what is not mail: one server file, the whole list of a
// module's store, and the events of every calendar around today.
import { getErrorMessage } from "../core/errors";
import { OVK_ACCOUNT } from "./folderKeys";
import { bumpQuotaCheck } from "./quota";
import type { QueuedJob } from "./scheduler";
import { filePut, modulePut } from "./store";

const DAY_MS = 86_400_000;
const PAST_DAYS = 90;
const FUTURE_DAYS = 365;

type Item = Record<string, unknown>;

/** A file's content as base64 text, or an object holding it. */
export type FileDownloader = (path: string) => Promise<unknown>;

/** The server file's bytes through the session's download URL, read natively. */
async function downloadThroughSession(path: string): Promise<string> {
  const { getDownloadUrl } = await import("../files/storage/urls");
  const url = getDownloadUrl(path);
  if (!url) throw new Error("session not ready for file download");
  const { downloadBase64 } = await import("../mail/move/download");
  return downloadBase64(url);
}

let downloadFile: FileDownloader | null = downloadThroughSession;

/** Replaces the files layer's download function (null: none). */
export function setFileDownloader(downloader: FileDownloader | null): void {
  downloadFile = downloader;
}

function payloadText(answer: unknown): string {
  if (typeof answer === "string") return answer;
  if (answer && typeof answer === "object") {
    const holder = answer as Item;
    for (const key of ["data", "base64", "content"]) {
      if (typeof holder[key] === "string" && holder[key]) return holder[key];
    }
  }
  return "";
}

/** Epoch milliseconds of a number, a date or a date text; null otherwise. */
export function mtimeOf(item: Item): number | null {
  const value = item.mtime ?? item.lastModified;
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (value instanceof Date && !Number.isNaN(value.getTime())) return value.getTime();
  if (typeof value === "string") {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? null : parsed;
  }
  return null;
}

export async function runFileContent(job: QueuedJob): Promise<void> {
  const { path, size, mtime } = job.payload as { path: string; size?: number; mtime?: number };
  if (!downloadFile) throw new Error("no file-download API");
  const dataB64 = payloadText(await downloadFile(path));
  if (!dataB64) throw new Error("empty file payload");
  await filePut({
    path,
    size: typeof size === "number" ? size : 0,
    mtime: typeof mtime === "number" ? mtime : null,
    dataB64,
  });
  bumpQuotaCheck();
}

const text = (value: unknown): string =>
  typeof value === "string" || typeof value === "number" ? String(value) : "";

const firstText = (item: Item, keys: string[]): string => {
  for (const key of keys) {
    const value = text(item[key]);
    if (value) return value;
  }
  return "";
};

const rawOf = (item: Item, keys: string[]): string => firstText(item, keys) || JSON.stringify(item);

const withStart = (id: string, item: Item): string =>
  text(item.dtStart) ? `${id}::${text(item.dtStart)}` : id;

// The store and list of each module.
const MODULE_LISTS: Record<string, () => Promise<unknown>> = {
  contacts: async () => (await import("../contacts/store")).useContactsStore().contacts,
  calendar: async () => (await import("../calendar/store")).useCalendarStore().events,
  notes: async () => ((await import("../notes/store")).useNotesStore() as unknown as Item).notes,
  tasks: async () => ((await import("../tasks/store")).useTasksStore() as unknown as Item).tasks,
};

async function moduleList(module: string): Promise<Item[]> {
  const list = await MODULE_LISTS[module]?.();
  return Array.isArray(list) ? (list as Item[]) : [];
}

export async function runModuleFull(job: QueuedJob): Promise<void> {
  const module = String(job.payload.module);
  const items = await moduleList(module);
  if (items.length === 0) {
    console.log(`[offline] module_full ${module}: nothing listed`);
    return;
  }
  let stored = 0;
  for (const item of items) {
    let id = firstText(item, ["id", "uid", "itemId", "href"]);
    if (!id) continue;
    if (module === "calendar") id = withStart(id, item);
    try {
      await modulePut(
        module,
        OVK_ACCOUNT,
        id,
        rawOf(item, ["ics", "vcard", "raw"]),
        JSON.stringify(item),
        mtimeOf(item),
      );
      stored += 1;
    } catch (err) {
      console.warn(`[offline] module_full ${module}: put ${id} failed:`, getErrorMessage(err));
    }
  }
  console.log(`[offline] module_full ${module}: ${stored}/${items.length} stored`);
}

/** "YYYYMMDDTHHMMSSZ" of a time. */
export function compactUtc(ms: number): string {
  return new Date(ms)
    .toISOString()
    .replace(/[-:]/g, "")
    .replace(/\.\d{3}/, "");
}

interface CalendarNode {
  path: string;
  isOwnerNode?: boolean;
  isSharedRoot?: boolean;
  children?: CalendarNode[];
}

/** The calendars of a folder tree; the grouping nodes are not calendars. */
const calendarsOf = (nodes: CalendarNode[]): CalendarNode[] =>
  nodes.flatMap((node) => [
    ...(node.isOwnerNode || node.isSharedRoot || !node.path ? [] : [node]),
    ...calendarsOf(node.children ?? []),
  ]);

type CalendarApi = Pick<typeof import("../calendar/api"), "findCalendarFolders" | "findEvents">;

async function loadCalendarApi(): Promise<CalendarApi | null> {
  try {
    const api = await import("../calendar/api");
    return typeof api.findCalendarFolders === "function" && typeof api.findEvents === "function"
      ? api
      : null;
  } catch {
    return null;
  }
}

export async function runCalendarActive(): Promise<void> {
  const api = await loadCalendarApi();
  if (!api) {
    console.log("[offline] calendar_active: calendar functions unavailable");
    return;
  }
  const calendars = calendarsOf(await api.findCalendarFolders());
  if (calendars.length === 0) {
    console.log("[offline] calendar_active: no calendar folders");
    return;
  }
  const now = Date.now();
  const range = {
    timeFrom: compactUtc(now - PAST_DAYS * DAY_MS),
    timeTill: compactUtc(now + FUTURE_DAYS * DAY_MS),
  };
  for (const calendar of calendars) {
    try {
      const events = (await api.findEvents(calendar.path, range)) as unknown as Item[];
      for (const event of events) {
        const id = firstText(event, ["uid", "itemUID", "itemId"]);
        if (!id) continue;
        const parsed = JSON.stringify({ ...event, mailbox: calendar.path });
        await modulePut(
          "calendar",
          OVK_ACCOUNT,
          withStart(id, event),
          rawOf(event, ["ics"]),
          parsed,
          mtimeOf(event),
        );
      }
    } catch (err) {
      console.warn(`[offline] calendar_active: ${calendar.path} failed:`, getErrorMessage(err));
    }
  }
}
