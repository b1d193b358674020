import { bench, describe } from "vitest";
import type { CalendarEvent } from "../../web/src/calendar/api";
import { dedupeEvents, eventColor } from "../../web/src/calendar/store/eventList";

// One load of the calendar store: 5,000 events from 10 calendars, where
// "~bob/Calendar" is a shared copy of the 500 events of "Calendar", coloured
// per calendar and reduced to one entry per meeting.
const CALENDARS = ["Calendar", "~bob/Calendar", ...Array.from({ length: 8 }, (_, i) => `C${i}`)];
const PER_CALENDAR = 500;
const at = (i: number) =>
  `2026${String(1 + (i % 12)).padStart(2, "0")}${String(1 + (i % 28)).padStart(2, "0")}T0${i % 10}0000`;

const fetched = CALENDARS.map((_calendar, c) =>
  Array.from({ length: PER_CALENDAR }, (_, i): CalendarEvent => {
    const n = c === 1 ? i : c * PER_CALENDAR + i; // the shared copy repeats "Calendar"
    return {
      uid: `ev-${n}@example.test`,
      itemUID: String(i + 1),
      summary: `Meeting ${n}`,
      dtStart: at(n),
      dtEnd: at(n),
      allDay: false,
      status: i % 7 ? "CONFIRMED" : "TENTATIVE",
      organizer: c < 2 ? { contact: "bob@example.test" } : undefined,
    };
  }),
);

function load(): CalendarEvent[] {
  const found = fetched.flatMap((events, c) =>
    events.map((event) => ({
      ...event,
      mailbox: CALENDARS[c],
      color: eventColor(event, "#00C7BB"),
    })),
  );
  return dedupeEvents(found, "ann@example.test");
}

describe("calendar store load", () => {
  bench("5,000 events of 10 calendars, one a shared copy: colour and de-duplicate", () => {
    if (load().length !== 4500) throw new Error("unexpected result");
  });
});
