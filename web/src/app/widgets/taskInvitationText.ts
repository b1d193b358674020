// Texts of the task-invitation pop-up: server dates in the user's locale and
// the priority band.

const SERVER_DATE = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/;

const DATE_FORMAT: Intl.DateTimeFormatOptions = {
  weekday: "short",
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
};

/** YYYYMMDD"T"HHMMSS, in UTC with a final "Z", else local time; other text as it is. */
export function formatTaskDate(text: string): string {
  const match = SERVER_DATE.exec(text);
  if (!match) return text;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  const date = match[7]
    ? new Date(Date.UTC(year, month - 1, day, hour, minute, second))
    : new Date(year, month - 1, day, hour, minute, second);
  return date.toLocaleString(undefined, DATE_FORMAT);
}

export type PriorityBand = "high" | "normal" | "low";

/** 1 to 3 high, 7 and above low, other values normal; 0 or empty none. */
export function priorityBand(priority: number | string | undefined): PriorityBand | null {
  const value = Number(priority ?? 0);
  if (!value || Number.isNaN(value)) return null;
  if (value >= 1 && value <= 3) return "high";
  return value >= 7 ? "low" : "normal";
}

export function pendingLine(count: number): string {
  if (count <= 1) return "";
  return `${count - 1} more invitation${count > 2 ? "s" : ""} pending`;
}
