import { afterEach, describe, expect, it } from "vitest";
import {
  formatTaskDate,
  pendingLine,
  priorityBand,
} from "../../../src/app/widgets/taskInvitationText";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

const FORMAT: Intl.DateTimeFormatOptions = {
  weekday: "short",
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
};

describe.each(["UTC", "America/New_York"])("task dates in %s", (timeZone) => {
  it("reads a final Z as UTC and other times as local", () => {
    process.env.TZ = timeZone;
    const inZone = (date: Date) =>
      new Intl.DateTimeFormat(undefined, { ...FORMAT, timeZone }).format(date);
    const utcNine = new Date(Date.UTC(2025, 0, 2, 9, 0, 0));
    expect(formatTaskDate("20250102T090000Z")).toBe(inZone(utcNine));
    expect(formatTaskDate("20250102T090000Z")).toMatch(timeZone === "UTC" ? /09:00/ : /04:00/);
    expect(formatTaskDate("20250102T090000")).toMatch(/09:00/);
  });
});

describe("task invitation texts", () => {
  it.each(["2025-01-02", "20250102", "20250102T0900Z", "tomorrow", ""])(
    "shows %j as it is",
    (text) => {
      expect(formatTaskDate(text)).toBe(text);
    },
  );

  it.each<[number | string | undefined, string | null]>([
    [1, "high"],
    [3, "high"],
    [4, "normal"],
    [5, "normal"],
    ["5", "normal"],
    [6, "normal"],
    [7, "low"],
    [9, "low"],
    [0, null],
    ["", null],
    [undefined, null],
  ])("priority %j is %s", (priority, band) => {
    expect(priorityBand(priority)).toBe(band);
  });

  it.each([
    [1, ""],
    [2, "1 more invitation pending"],
    [3, "2 more invitations pending"],
  ])("%i waiting: %j", (count, line) => {
    expect(pendingLine(count)).toBe(line);
  });
});
