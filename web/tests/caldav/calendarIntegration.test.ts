// External calendars in the calendar store through mocked native commands:
// discovery, the events of the view's period, shown calendars and colours,
// and event writes routed to the account.
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  COLORS_KEY,
  ENABLED_KEY,
  discoverCaldavCalendars,
  discoveredCalendars,
  installCaldavEventWrites,
  refreshCaldavEvents,
  setCaldavCalendarColor,
  toggleCaldavCalendar,
  watchCaldavCalendars,
} from "../../src/calendar/caldav/calendarIntegration";
import type { CalDavEvent } from "../../src/calendar/caldav/types";
import type { CalendarEvent } from "../../src/calendar/api";
import { useCalendarStore } from "../../src/calendar/store";
import { clearPrefsCache } from "../../src/core/prefs";
import { useImapStore } from "../../src/mail/imap/store";
import type { ImapAccount } from "../../src/mail/imap/types";
import { installFakeShell } from "../helpers/fakeShell";
import { waitFor } from "../helpers/zenroServer";

type Shell = ReturnType<typeof installFakeShell>;
let shell: Shell;
let calendar: ReturnType<typeof useCalendarStore>;

const account = (id: string, name: string, email: string, caldav: string | null) =>
  ({ id, name, email, caldav_url: caldav, carddav_url: null }) as ImapAccount;

const native = (
  uid: string,
  calendarId: string,
  fields: Partial<CalDavEvent> = {},
): CalDavEvent => ({
  uid,
  calendar_id: calendarId,
  summary: uid,
  description: "",
  location: "",
  start: "20260114T090000Z",
  end: "20260114T100000Z",
  all_day: false,
  recurrence: null,
  attendees: [],
  organizer: null,
  status: "",
  color: null,
  attachments: [],
  ical_raw: "",
  ...fields,
});

/** Compact UTC text of a local date, as the native side expects it. */
const utc = (date: Date) => date.toISOString().replace(/[-:]/g, "").slice(0, 15) + "Z";
const eventsCalls = () => shell.calls.filter((c) => c.command === "caldav_get_events");
const caldavSummaries = () =>
  calendar.events.filter((e) => e.mailbox?.startsWith("__caldav__/")).map((e) => e.summary);

// Calendars by account; events by calendar id (an Error fails that calendar).
let calendars: Record<string, unknown>;
let events: Record<string, CalDavEvent[] | Error>;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  localStorage.clear();
  setActivePinia(createPinia());
  shell = installFakeShell();
  calendars = {
    "acc-1": [
      { id: "https://dav.test/ann/work/", name: "Work", color: "#ff000080", writable: true },
      { id: "home", name: "Home", color: null, writable: true },
    ],
    "acc-2": new Error("401 Unauthorized"),
    "acc-3": [{ id: "team", name: "Team", color: "0f0", writable: true }],
  };
  events = {
    "https://dav.test/ann/work/": [native("w-1", "work")],
    home: [native("h-1", "home", { color: "#00ff00" })],
    team: [native("t-1", "team")],
  };
  shell.answer("caldav_get_calendars", ({ accountId }) => {
    const listed = calendars[String(accountId)];
    if (listed instanceof Error) throw listed;
    return listed;
  });
  shell.answer("caldav_get_events", ({ calendarId }) => {
    const listed = events[String(calendarId)];
    if (listed instanceof Error) throw listed;
    return listed;
  });
  useImapStore().accounts = [
    account("acc-1", "Ann at work", "ann@work.test", "https://dav.test/"),
    account("acc-2", "Broken", "b@test", "https://broken.test/"),
    account("acc-3", "", "ann@home.test", "https://home.test/"),
    account("acc-4", "Mail only", "m@test", null),
  ];
  calendar = useCalendarStore();
  calendar.currentDate = new Date(2026, 0, 14, 12);
  calendar.availableCalendars = [
    { path: "Calendar", name: "Calendar", messages: 3, unseen: 0 },
    { path: "__caldav__/old/gone", name: "Gone (Old)", messages: 0, unseen: 0 },
  ];
  calendar.events = [
    {
      uid: "s-1",
      summary: "server",
      dtStart: "20260114T090000",
      dtEnd: "20260114T100000",
      allDay: false,
      mailbox: "Calendar",
    },
  ];
});

afterEach(() => {
  shell.uninstall();
  clearPrefsCache();
  vi.useRealTimers();
});

describe("discovery", () => {
  it("lists every CalDAV account's calendars, named with the account, and shows them all the first time", async () => {
    await discoverCaldavCalendars();
    expect(
      shell.calls.filter((c) => c.command === "caldav_get_calendars").map((c) => c.args),
    ).toEqual([{ accountId: "acc-1" }, { accountId: "acc-2" }, { accountId: "acc-3" }]);
    expect(calendar.availableCalendars).toEqual([
      { path: "Calendar", name: "Calendar", messages: 3, unseen: 0 },
      {
        path: "__caldav__/acc-1/https://dav.test/ann/work/",
        name: "Work (Ann at work)",
        messages: 0,
        unseen: 0,
      },
      { path: "__caldav__/acc-1/home", name: "Home (Ann at work)", messages: 0, unseen: 0 },
      { path: "__caldav__/acc-3/team", name: "Team (ann@home.test)", messages: 0, unseen: 0 },
    ]);
    expect(discoveredCalendars.value.map((c) => c.color)).toEqual(["#ff0000", "", "#0f0"]);
    expect(JSON.parse(localStorage.getItem(ENABLED_KEY)!)).toEqual([
      "acc-1|https://dav.test/ann/work/",
      "acc-1|home",
      "acc-3|team",
    ]);
    // The server's events stay; the external ones follow with their colours.
    expect(calendar.events.map((e) => [e.summary, e.mailbox, e.color])).toEqual([
      ["server", "Calendar", undefined],
      ["w-1", "__caldav__/acc-1/https://dav.test/ann/work/", "#ff0000"],
      ["h-1", "__caldav__/acc-1/home", "#00ff00"],
      ["t-1", "__caldav__/acc-3/team", "#0f0"],
    ]);
  });

  it("keeps the user's choice of shown calendars on a later discovery, even none", async () => {
    localStorage.setItem(ENABLED_KEY, "[]");
    await discoverCaldavCalendars();
    expect(localStorage.getItem(ENABLED_KEY)).toBe("[]");
    expect(eventsCalls()).toEqual([]);
    expect(caldavSummaries()).toEqual([]);
  });

  it("adds the entries again when a calendar load replaces the list without them", async () => {
    const stop = watchCaldavCalendars();
    try {
      await waitFor(() => calendar.availableCalendars.length === 4, "discovered");
      calendar.availableCalendars = [
        { path: "Calendar", name: "Calendar", messages: 3, unseen: 0 },
      ];
      await waitFor(() => calendar.availableCalendars.length === 4, "entries added again");
    } finally {
      stop();
    }
  });
});

describe("event refresh", () => {
  it("reads the view's weeks from the user's week start, widened by 7 days, as UTC", async () => {
    // The preferences as the last session left them.
    localStorage.setItem("norva-offline-prefs-last", JSON.stringify({ WeekStart: "Monday" }));
    clearPrefsCache();
    await discoverCaldavCalendars();
    // January 2026 from Monday 29 December to Sunday 1 February, a week more each side.
    const from = utc(new Date(2025, 11, 22));
    const to = utc(new Date(2026, 1, 8, 23, 59, 59, 999));
    expect(eventsCalls()[0].args).toEqual({
      accountId: "acc-1",
      calendarId: "https://dav.test/ann/work/",
      from,
      to,
    });
    shell.calls.length = 0;
    calendar.viewType = "week";
    await refreshCaldavEvents();
    // The week of Wednesday 14 January runs from Monday 12 to Sunday 18.
    expect([eventsCalls()[0].args.from, eventsCalls()[0].args.to]).toEqual([
      utc(new Date(2026, 0, 5)),
      utc(new Date(2026, 0, 25, 23, 59, 59, 999)),
    ]);
    shell.calls.length = 0;
    calendar.viewType = "day";
    await refreshCaldavEvents();
    expect([eventsCalls()[0].args.from, eventsCalls()[0].args.to]).toEqual([
      utc(new Date(2026, 0, 7)),
      utc(new Date(2026, 0, 21, 23, 59, 59, 999)),
    ]);
  });

  it("replaces only external events, keeps a failing calendar's, and runs one at a time", async () => {
    await discoverCaldavCalendars();
    events.home = new Error("503 Service Unavailable");
    events.team = [native("t-2", "team")];
    shell.calls.length = 0;
    await Promise.all([refreshCaldavEvents(), refreshCaldavEvents()]);
    expect(eventsCalls()).toHaveLength(3);
    expect(calendar.events.map((e) => e.summary)).toEqual(["server", "h-1", "w-1", "t-2"]);
  });

  it("follows the current date and the view, and refreshes when a server load dropped the external events", async () => {
    const stop = watchCaldavCalendars();
    try {
      await waitFor(() => caldavSummaries().length === 3, "first refresh");
      shell.calls.length = 0;
      calendar.currentDate = new Date(2026, 1, 10);
      await waitFor(() => eventsCalls().length === 3, "refresh after the date changed");
      await refreshCaldavEvents();
      shell.calls.length = 0;
      calendar.events = [];
      await waitFor(() => caldavSummaries().length === 3, "external events back");
    } finally {
      stop();
    }
  });
});

describe("shown calendars and colours", () => {
  it("toggles a calendar and keeps the choice; a chosen colour wins over the server's", async () => {
    await discoverCaldavCalendars();
    const [work, home] = discoveredCalendars.value;
    await toggleCaldavCalendar(home);
    expect(JSON.parse(localStorage.getItem(ENABLED_KEY)!)).toEqual([
      "acc-1|https://dav.test/ann/work/",
      "acc-3|team",
    ]);
    expect(caldavSummaries()).toEqual(["w-1", "t-1"]);
    await setCaldavCalendarColor(work, "#123456");
    expect(JSON.parse(localStorage.getItem(COLORS_KEY)!)).toEqual({
      "acc-1|https://dav.test/ann/work/": "#123456",
    });
    expect(calendar.events.find((e) => e.summary === "w-1")?.color).toBe("#123456");
    await toggleCaldavCalendar(home);
    expect(caldavSummaries()).toEqual(["w-1", "h-1", "t-1"]);
  });
});

describe("event writes", () => {
  const WORK = "__caldav__/acc-1/https://dav.test/ann/work/";

  beforeEach(async () => {
    await discoverCaldavCalendars();
    installCaldavEventWrites();
    shell.calls.length = 0;
  });

  const writes = () => shell.calls.filter((c) => c.command !== "caldav_get_events");

  it("creates an external event and shows it after the refresh", async () => {
    shell.answer("caldav_create_event", () => "new-uid");
    events["https://dav.test/ann/work/"] = [native("w-1", "work"), native("new-uid", "work")];
    const event: CalendarEvent = {
      uid: "",
      summary: "Planning",
      dtStart: "20260115T100000",
      dtEnd: "20260115T110000",
      allDay: false,
    };
    expect(await calendar.createEvent(event, WORK)).toBe("new-uid");
    expect(writes()).toEqual([
      {
        command: "caldav_create_event",
        args: {
          accountId: "acc-1",
          calendarId: "https://dav.test/ann/work/",
          event: expect.objectContaining({
            uid: "",
            calendar_id: "https://dav.test/ann/work/",
            summary: "Planning",
            start: utc(new Date(2026, 0, 15, 10)),
            end: utc(new Date(2026, 0, 15, 11)),
          }),
        },
      },
    ]);
    expect(caldavSummaries()).toContain("new-uid");
  });

  it("updates an occurrence of a series with the series' rule, found by its listed mailbox", async () => {
    events["https://dav.test/ann/work/"] = [
      native("series", "work", {
        start: "20260121T090000Z",
        end: "20260121T100000Z",
        ical_raw: "BEGIN:VEVENT\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\nEND:VEVENT",
      }),
    ];
    await refreshCaldavEvents();
    shell.calls.length = 0;
    const third = calendar.events.find((e) => e.uid === "series")!;
    await calendar.updateEvent({
      ...third,
      mailbox: undefined,
      summary: "Moved",
      dtStart: "20260121T113000",
      dtEnd: "20260121T123000",
    });
    expect(writes()).toEqual([
      {
        command: "caldav_update_event",
        args: {
          accountId: "acc-1",
          calendarId: "https://dav.test/ann/work/",
          uid: "series",
          event: expect.objectContaining({ summary: "Moved", recurrence: "FREQ=WEEKLY;COUNT=5" }),
        },
      },
    ]);
  });

  it("deletes an external event by its uid and drops its entries", async () => {
    calendar.selectedEvent = calendar.events.find((e) => e.uid === "w-1")!;
    events["https://dav.test/ann/work/"] = [];
    await calendar.deleteEvent("w-1");
    expect(writes()).toEqual([
      {
        command: "caldav_delete_event",
        args: { accountId: "acc-1", calendarId: "https://dav.test/ann/work/", uid: "w-1" },
      },
    ]);
    expect(caldavSummaries()).toEqual(["h-1", "t-1"]);
    expect(calendar.selectedEvent).toBeNull();
  });

  it("leaves the store's error and rethrows when the account refuses", async () => {
    shell.fail(
      "caldav_delete_event",
      "delete_event DELETE https://dav.test/w-1.ics -> 412 Precondition Failed",
    );
    await expect(calendar.deleteEvent("w-1", true, WORK)).rejects.toThrow("412");
    expect(calendar.error).toContain("412 Precondition Failed");
    expect(caldavSummaries()).toContain("w-1");
  });

  it("leaves server calendars to the store's own actions", async () => {
    await expect(calendar.deleteEvent("s-1", false, "Calendar")).rejects.toThrow(
      "ZENRO client not initialized",
    );
    expect(writes()).toEqual([]);
  });
});
