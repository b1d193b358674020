import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "../../src/calendar/api";
import { dedupeEvents, storedStart } from "../../src/calendar/store/eventList";

const event = (
  uid: string,
  mailbox: string,
  extra: Partial<CalendarEvent> = {},
): CalendarEvent => ({
  uid,
  mailbox,
  dtStart: "20260116T090000",
  dtEnd: "20260116T100000",
  allDay: false,
  ...extra,
});

const byBob = { organizer: { name: "Bob", contact: "MAILTO:Bob@Example.test" } };
const byAnn = { organizer: { contact: "ann@example.test" } };

describe("one entry per meeting", () => {
  const cases: Array<[string, CalendarEvent[], string[]]> = [
    [
      "the organizer's shared calendar wins over the own copy",
      [event("m", "Calendar", byBob), event("m", "~bob/Calendar", byBob)],
      ["~bob/Calendar"],
    ],
    [
      "the own calendar wins when the user organizes",
      [event("m", "~bob/Calendar", byAnn), event("m", "Calendar", byAnn)],
      ["Calendar"],
    ],
    [
      "no organizer: the first copy",
      [event("m", "Calendar"), event("m", "~bob/Calendar")],
      ["Calendar"],
    ],
    [
      "an organizer whose calendar is not shown: the first copy",
      [event("m", "Calendar", byBob), event("m", "~cara/Calendar", byBob)],
      ["Calendar"],
    ],
    [
      "another start is another meeting",
      [event("m", "Calendar"), event("m", "~bob/Calendar", { dtStart: "20260123T090000" })],
      ["Calendar", "~bob/Calendar"],
    ],
    [
      "events without uid all stay",
      [event("", "Calendar"), event("", "~bob/Calendar")],
      ["Calendar", "~bob/Calendar"],
    ],
  ];

  it.each(cases)("%s", (_name, events, kept) => {
    expect(dedupeEvents(events, "ann@example.test").map((e) => e.mailbox)).toEqual(kept);
  });

  it("keeps the list order around the winner", () => {
    const list = [
      event("a", "Calendar"),
      event("m", "Calendar", byBob),
      event("b", "Calendar"),
      event("m", "~bob/Calendar", byBob),
    ];
    expect(dedupeEvents(list, "ann@example.test")).toEqual([list[0], list[2], list[3]]);
  });
});

describe("stored starts", () => {
  it.each<[unknown, string | null]>([
    ["20260116T090000Z", "2026-01-16T09:00:00.000Z"],
    ["20260116T090000", "2026-01-16T09:00:00.000Z"],
    ["2026-01-16T09:00:00+01:00", "2026-01-16T08:00:00.000Z"],
    ["soon", null],
    [undefined, null],
  ])("%s", (text, iso) => {
    expect(storedStart(text)?.toISOString() ?? null).toBe(iso);
  });
});
