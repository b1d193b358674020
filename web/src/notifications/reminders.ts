// Calendar reminders: one timer for the next reminder due among the calendar
// store's events, re-armed when the events change.
import type { NotifyItem } from "../core/services";

const DEFAULT_LEAD_MINUTES = 15;
const PAST_GRACE_MS = 60000;
const MAX_TIMER_MS = 2147000000;
const LINK = /https?:\/\/[^\s)<>"']+/;

export type ReminderEvent = Record<string, unknown>;

/**
 * The reminder leads in minutes from `EventReminderMinutes`: one whole number
 * or a JSON list of them; nothing usable gives 15 minutes.
 */
export function reminderLeads(pref: unknown): number[] {
  let value = pref;
  if (typeof value === "string" && value.trim().startsWith("[")) {
    try {
      value = JSON.parse(value);
    } catch {
      value = null;
    }
  }
  const candidates = Array.isArray(value) ? value : [value];
  const leads = candidates
    .map((v) => (typeof v === "number" ? Math.trunc(v) : parseInt(String(v ?? ""), 10)))
    .filter((n) => Number.isFinite(n) && n > 0);
  return leads.length > 0 ? [...new Set(leads)] : [DEFAULT_LEAD_MINUTES];
}

/** Epoch ms of "YYYYMMDDTHHMMSS" (UTC with "Z", else local), "YYYYMMDD" (local midnight) or any date text. */
export function parseStart(text: string): number | null {
  const compact = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})(Z)?)?$/.exec(text.trim());
  if (compact) {
    const [, y, mo, d, h = "0", mi = "0", s = "0", utc] = compact;
    const parts = [Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s)] as const;
    return utc ? Date.UTC(...parts) : new Date(...parts).getTime();
  }
  const parsed = Date.parse(text);
  return Number.isNaN(parsed) ? null : parsed;
}

const textOf = (value: unknown): string => (typeof value === "string" ? value : "");

export function eventStart(event: ReminderEvent): number | null {
  const raw = event.dtStart ?? event.startDate ?? event.start;
  if (raw instanceof Date) return Number.isNaN(raw.getTime()) ? null : raw.getTime();
  return typeof raw === "string" && raw ? parseStart(raw) : null;
}

/** The first http(s) link of the location, else the description, else the URL. */
export function joinLink(event: ReminderEvent): string | null {
  for (const field of [event.location, event.description, event.url ?? event.URL]) {
    const match = LINK.exec(textOf(field));
    if (match) return match[0];
  }
  return null;
}

export function startsInText(start: number, now: number): string {
  const minutes = Math.max(0, Math.round((start - now) / 60000));
  if (minutes === 0) return "Starts now";
  if (minutes < 60) return `Starts in ${minutes} min`;
  return `Starts in ${Math.round(minutes / 60)}h`;
}

export function reminderItem(event: ReminderEvent, start: number, now: number): NotifyItem {
  const link = joinLink(event);
  const item: NotifyItem = {
    id: `cal::${textOf(event.uid)}::${start}`,
    kind: "calendar",
    title: textOf(event.summary) || textOf(event.title) || "(no title)",
    body: textOf(event.location),
    meta: startsInText(start, now),
    persistent: true,
    actions: link ? ["join"] : [],
    route: "/calendar",
    starts_at: start,
  };
  if (link) item.join_url = link;
  return item;
}

export interface ReminderSource {
  events(): readonly ReminderEvent[];
  /** Lead times in minutes. */
  leads(): number[];
  push(item: NotifyItem): void | Promise<void>;
}

export function createReminders(source: ReminderSource) {
  // uid::start::lead of every reminder given.
  const reminded = new Map<string, number>();
  let timer: ReturnType<typeof setTimeout> | null = null;

  interface Due {
    event: ReminderEvent;
    key: string;
    start: number;
    at: number;
  }

  function pending(now: number): Due[] {
    const leads = source.leads();
    const out: Due[] = [];
    for (const event of source.events()) {
      const uid = textOf(event.uid);
      const start = uid ? eventStart(event) : null;
      if (start === null || start < now - PAST_GRACE_MS) continue;
      for (const lead of leads) {
        const key = `${uid}::${start}::${lead}`;
        if (!reminded.has(key)) out.push({ event, key, start, at: start - lead * 60000 });
      }
    }
    return out;
  }

  function arm(): void {
    stop();
    const now = Date.now();
    const next = pending(now).reduce<number | null>(
      (min, due) => (min === null || due.at < min ? due.at : min),
      null,
    );
    if (next === null) return;
    timer = setTimeout(fire, Math.min(Math.max(0, next - now), MAX_TIMER_MS));
  }

  function fire(): void {
    timer = null;
    const now = Date.now();
    const shown = new Set<ReminderEvent>();
    for (const due of pending(now)) {
      if (due.at > now || due.start <= now - PAST_GRACE_MS) continue;
      reminded.set(due.key, due.start);
      // Several leads due at once give one reminder.
      if (shown.has(due.event)) continue;
      shown.add(due.event);
      void source.push(reminderItem(due.event, due.start, now));
    }
    for (const [key, start] of reminded) if (start < now - PAST_GRACE_MS) reminded.delete(key);
    arm();
  }

  function stop(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  return { arm, stop };
}
