// Journals the saves of notes, tasks, contacts and calendar items. They are
// kept in the outbox but not replayed yet.
import {
  isReplayCall,
  journal,
  settle,
  type ActionCall,
  type JournalOp,
  type ObservableStore,
} from "./journal";

type Item = Record<string, unknown>;

export interface ModuleObserver {
  logName: string;
  load: () => Promise<ObservableStore>;
  actions: readonly string[];
  map: (args: unknown[]) => JournalOp;
}

const isItem = (value: unknown): value is Item =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isId = (value: unknown): value is string | number =>
  typeof value === "string" || typeof value === "number";

/** The saved item: the first argument, else (an update by id) the second. */
const itemOf = (args: unknown[]): Item | undefined =>
  isItem(args[0]) ? args[0] : isItem(args[1]) ? args[1] : undefined;

const contentJson = (args: unknown[]): string =>
  args[0] !== undefined && !isId(args[0])
    ? JSON.stringify(args[0])
    : args[1] !== undefined
      ? JSON.stringify(args[1])
      : "{}";

let unnamed = 0;

/**
 * An item created without an id of its own gets a target of its own: under
 * one shared target, each new item would supersede the one saved before it.
 */
function entry(kind: string, prefix: string, idKey: string, id: unknown, rest: Item): JournalOp {
  const args = { [idKey]: isId(id) ? String(id) : "", ...rest };
  if (isId(id) && id !== "") return { kind, args };
  unnamed += 1;
  return { kind, args, target: `${prefix}:new-${Date.now()}-${unnamed}` };
}

function itemEntry(kind: string, prefix: string, idKey: string) {
  return (args: unknown[]): JournalOp => {
    const id = itemOf(args)?.id ?? (isId(args[0]) ? args[0] : undefined);
    return entry(kind, prefix, idKey, id, { contentJson: contentJson(args) });
  };
}

function eventEntry(args: unknown[]): JournalOp {
  const item = itemOf(args);
  const id = item?.uid ?? item?.id ?? (isId(args[0]) ? args[0] : undefined);
  const ics = typeof item?.ics === "string" ? item.ics : JSON.stringify(args[0] ?? null);
  return entry("edit_calendar", "event", "eventId", id, { ics });
}

export const MODULE_OBSERVERS: readonly ModuleObserver[] = [
  {
    logName: "notesObserver",
    load: async () => (await import("../notes/store")).useNotesStore(),
    actions: ["createNote", "updateNote"],
    map: itemEntry("edit_note", "note", "noteId"),
  },
  {
    logName: "tasksObserver",
    load: async () => (await import("../tasks/store")).useTasksStore(),
    actions: ["createTask", "updateTask"],
    map: itemEntry("edit_task", "task", "taskId"),
  },
  {
    logName: "contactsObserver",
    load: async () => (await import("../contacts/store")).useContactsStore(),
    actions: ["createContact", "updateContact"],
    map: itemEntry("edit_contact", "contact", "contactId"),
  },
  {
    logName: "calendarObserver",
    load: async () => (await import("../calendar/store")).useCalendarStore(),
    actions: ["createEvent", "updateEvent"],
    map: eventEntry,
  },
];

function observe(observer: ModuleObserver, call: ActionCall): void {
  if (!observer.actions.includes(call.name) || isReplayCall(call.args)) return;
  const id = journal(observer.map(call.args), Date.now());
  call.after(() => void settle(id));
  call.onError(() =>
    console.warn(`[offline] ${observer.logName}: ${call.name} failed → outbox entry kept`),
  );
}

/** Hooks one store's saves; null when it cannot be loaded or has no hooks. */
export async function attachModuleObserver(observer: ModuleObserver): Promise<(() => void) | null> {
  let store: ObservableStore;
  try {
    store = await observer.load();
  } catch (err) {
    console.warn(`[offline] ${observer.logName}: store not loaded, skipped:`, err);
    return null;
  }
  if (typeof store.$onAction !== "function") {
    console.warn(`[offline] ${observer.logName}: $onAction not present, skipped`);
    return null;
  }
  return store.$onAction((call) => observe(observer, call));
}
