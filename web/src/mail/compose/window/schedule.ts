// Scheduled sending: the earliest time the picker offers and reading the
// chosen local time.
import { getBcp47Locale } from "../../../app/i18n";

const EARLIEST_AHEAD_MS = 60_000;
const pad = (n: number) => String(n).padStart(2, "0");

/** A local date-time field's value ("YYYY-MM-DDTHH:MM") for the time. */
export function localFieldValue(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The earliest time the picker offers: a minute from now. */
export const earliestSchedule = (now: number) => localFieldValue(now + EARLIEST_AHEAD_MS);

/** The chosen time in epoch milliseconds; null when it does not parse or is not in the future. */
export function readScheduleTime(value: string, now: number): number | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?$/.test(value)) return null;
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) && ms > now ? ms : null;
}

/** The time as the footer shows it: short month, day, hour and minute. */
export const scheduleLabel = (ms: number) =>
  new Date(ms).toLocaleString(getBcp47Locale(), {
    month: "short",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
