import { describe, expect, it } from "vitest";
import { parseZenroDateLenient } from "../../src/chat/zenroDate";

const local = new Date(2026, 0, 18, 10, 30, 0);

describe("parseZenroDateLenient", () => {
  it.each([
    ["a Date", local, local.getTime()],
    ["an invalid Date", new Date(Number.NaN), null],
    ["a number of milliseconds", 1768732200000, 1768732200000],
    ["an ISO text", "2026-01-18T10:30:00Z", Date.UTC(2026, 0, 18, 10, 30)],
    ["the compact form in UTC", "20260118T103000Z", Date.UTC(2026, 0, 18, 10, 30)],
    ["the compact form in local time", "20260118T103000", local.getTime()],
    ["a short text", "20260118T1030", null],
    ["a long text that is no date", "not a date at all", null],
    ["the empty text", "", null],
    ["null", null, null],
    ["an object", { at: 1 }, null],
  ])("reads %s", (_, value, expected) => {
    expect(parseZenroDateLenient(value)?.getTime() ?? null).toBe(expected);
  });

  it("gives a Date back unchanged", () => {
    expect(parseZenroDateLenient(local)).toBe(local);
  });
});
