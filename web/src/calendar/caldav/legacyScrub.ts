// Calendar selections saved by earlier versions named external calendars
// among the server's; those entries are dropped once at start.

import { CALDAV_PREFIX } from "./paths";

const LEGACY_KEYS = [
  "norva-calendar-prefs",
  "norva-calendar-selected",
  "calendar-prefs",
  "norvaCalendarPrefs",
];

export function scrubLegacyCalendarKeys(storage: Storage = localStorage): void {
  for (const key of LEGACY_KEYS) {
    let saved: unknown;
    try {
      saved = JSON.parse(storage.getItem(key) ?? "null");
    } catch {
      continue; // unreadable: left alone
    }
    if (!saved || typeof saved !== "object") continue;
    const record = saved as { selectedCalendars?: unknown };
    if (!Array.isArray(record.selectedCalendars)) continue;
    const kept = record.selectedCalendars.filter(
      (entry): entry is string => typeof entry === "string" && !entry.startsWith(CALDAV_PREFIX),
    );
    if (kept.length === record.selectedCalendars.length) continue;
    storage.setItem(key, JSON.stringify({ ...record, selectedCalendars: kept }));
  }
}
