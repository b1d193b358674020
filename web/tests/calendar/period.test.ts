import { describe, expect, it } from "vitest";
import {
  stepDate,
  viewPeriod,
  viewTypeFromPreference,
  widenPeriod,
  type CalendarViewType,
} from "../../src/calendar/store/period";

const local = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")} ` +
  `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;

describe("view periods run from Sunday to Saturday", () => {
  it.each<[CalendarViewType, Date, string, string]>([
    ["month", new Date(2026, 0, 14, 12), "2025-12-28 00:00", "2026-01-31 23:59"],
    // February 2026 starts on a Sunday and ends on a Saturday.
    ["agenda", new Date(2026, 1, 10), "2026-02-01 00:00", "2026-02-28 23:59"],
    ["week", new Date(2026, 0, 14, 12), "2026-01-11 00:00", "2026-01-17 23:59"],
    ["week", new Date(2026, 0, 11, 8), "2026-01-11 00:00", "2026-01-17 23:59"],
    ["day", new Date(2026, 0, 14, 12), "2026-01-14 00:00", "2026-01-14 23:59"],
  ])("%s of %s", (type, date, start, end) => {
    const period = viewPeriod(type, date);
    expect([local(period.start), local(period.end)]).toEqual([start, end]);
  });

  it("widens by a week on each side", () => {
    const wide = widenPeriod(viewPeriod("month", new Date(2026, 0, 14)));
    expect([local(wide.start), local(wide.end)]).toEqual(["2025-12-21 00:00", "2026-02-07 23:59"]);
  });
});

describe("steps", () => {
  it.each<[CalendarViewType, Date, 1 | -1, string]>([
    ["month", new Date(2026, 0, 31, 9), 1, "2026-02-28 09:00"],
    ["month", new Date(2024, 2, 31, 9), -1, "2024-02-29 09:00"],
    ["agenda", new Date(2026, 11, 15, 9), 1, "2027-01-15 09:00"],
    ["week", new Date(2026, 0, 28, 9), 1, "2026-02-04 09:00"],
    ["day", new Date(2026, 0, 1, 9), -1, "2025-12-31 09:00"],
  ])("%s from %s by %i", (type, date, direction, expected) => {
    expect(local(stepDate(type, date, direction))).toBe(expected);
  });
});

describe("the CalendarView preference", () => {
  it.each<[unknown, CalendarViewType | null]>([
    ["DayView", "day"],
    ["week", "week"],
    ["WorkWeek", "week"],
    ["MONTH", "month"],
    ["Agenda", "agenda"],
    ["list", "agenda"],
    ["year", null],
    [undefined, null],
  ])("%s", (value, expected) => {
    expect(viewTypeFromPreference(value)).toBe(expected);
  });
});
