// The server's calendar date texts: YYYYMMDD for a date, YYYYMMDDTHHMMSS for
// a local wall-clock time.

/** The module's source of the current time. */
export function diagNow(): Date {
  return new Date();
}

const num = (text: string, from: number, to: number) => Number(text.slice(from, to)) || 0;

/** A date text as a local Date; an empty text is now. */
export function parseCalendarDate(text: string): Date {
  const digits = (text ?? "").replace(/[^0-9T]/g, "");
  if (!digits) return diagNow();
  const year = num(digits, 0, 4);
  const month = num(digits, 4, 6) - 1;
  const day = num(digits, 6, 8);
  // With the "T" the time follows it; without, a run of 14 digits holds it.
  const at = digits.includes("T") && digits.length >= 15 ? 9 : digits.length >= 14 ? 8 : -1;
  if (at < 0) return new Date(year, month, day);
  return new Date(
    year,
    month,
    day,
    num(digits, at, at + 2),
    num(digits, at + 2, at + 4),
    num(digits, at + 4, at + 6),
  );
}

const pad = (value: number) => String(value).padStart(2, "0");

/** A Date as local YYYYMMDDTHHMMSS. */
export function formatZENRODate(date: Date): string {
  return (
    String(date.getFullYear()).padStart(4, "0") +
    pad(date.getMonth() + 1) +
    pad(date.getDate()) +
    "T" +
    pad(date.getHours()) +
    pad(date.getMinutes()) +
    pad(date.getSeconds())
  );
}
