// The sidebar agenda's two days, in two time zones, with a fake clock.
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAllTranslations } from "../../../src/app/i18n";
import type { CalendarEvent } from "../../../src/calendar/api";
import { useCalendarStore } from "../../../src/calendar/store";
import {
  agendaEntries,
  dayWindows,
  entriesIn,
  type DayWindow,
} from "../../../src/mail/views/agendaRows";
import SidebarAgenda from "../../../src/mail/views/SidebarAgenda.vue";

loadAllTranslations();

const event = (uid: string, dtStart: string, dtEnd = "", allDay = false): CalendarEvent => ({
  uid,
  summary: uid,
  dtStart,
  dtEnd,
  allDay,
});

const EVENTS = [
  event("yesterday-all-day", "20260112", "20260113", true),
  event("today-all-day", "20260113", "20260114"),
  event("night", "20260113T230000", "20260114T010000"),
  event("no-end", "20260113T120000"),
  event("no-start", ""),
  event("bad-start", "soon"),
  event("tomorrow-morning", "20260114T080000", "20260114T090000"),
  event("ends-at-midnight", "20260112T220000", "20260113T000000"),
];

const agendaRows = (events: CalendarEvent[], window: DayWindow) =>
  entriesIn(agendaEntries(events), window);
const uidsOf = (rows: ReturnType<typeof agendaRows>) => rows.map((row) => row.event.uid);

const savedTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = savedTz;
});

describe.each(["Europe/Berlin", "America/Los_Angeles"])("agenda days in %s", (tz) => {
  beforeAll(() => {
    process.env.TZ = tz;
  });

  it("lists each event in the days it touches", () => {
    const { today, tomorrow } = dayWindows(new Date(2026, 0, 13, 15, 30));
    expect(today.start).toEqual(new Date(2026, 0, 13));
    expect(tomorrow.start).toEqual(new Date(2026, 0, 14));
    // A timed event ending at midnight still touches the day it ends in.
    expect(uidsOf(agendaRows(EVENTS, today))).toEqual([
      "ends-at-midnight",
      "today-all-day",
      "no-end",
      "night",
    ]);
    expect(uidsOf(agendaRows(EVENTS, tomorrow))).toEqual(["night", "tomorrow-morning"]);
  });

  it("reads date-only texts as all day and an event without end as lasting no time", () => {
    const rows = agendaRows(EVENTS, dayWindows(new Date(2026, 0, 13)).today);
    const byUid = Object.fromEntries(rows.map((row) => [row.event.uid, row]));
    expect(byUid["today-all-day"].allDay).toBe(true);
    expect(byUid["night"].allDay).toBe(false);
    expect(byUid["no-end"].end).toEqual(byUid["no-end"].start);
  });
});

describe("agenda days across a change of clocks", () => {
  it("ends each day at the next local midnight", () => {
    process.env.TZ = "Europe/Berlin";
    // 25 October 2026 has 25 hours in Berlin.
    const { today, tomorrow } = dayWindows(new Date(2026, 9, 25, 12));
    expect(today.end).toEqual(new Date(2026, 9, 26));
    expect(today.end.getTime() - today.start.getTime()).toBe(25 * 3600000);
    expect(tomorrow.end).toEqual(new Date(2026, 9, 27));
    process.env.TZ = savedTz;
  });
});

describe("SidebarAgenda", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers({ toFake: ["Date"] });
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  function mountAgenda(events: CalendarEvent[]) {
    const calendar = useCalendarStore();
    calendar.events = events;
    const reload = vi.spyOn(calendar, "loadEventsIfStale").mockResolvedValue(undefined);
    const wrapper = mount(SidebarAgenda, { attachTo: document.body });
    return { wrapper, reload };
  }
  const section = (day: string) =>
    [...document.querySelectorAll(`[data-day=${day}] .agenda-row`)].map(
      (row) => (row as HTMLElement).dataset.uid,
    );

  it("shows today and tomorrow, the time or all day, and hands a chosen event on", async () => {
    vi.setSystemTime(new Date(2026, 0, 13, 10));
    const { wrapper } = mountAgenda(EVENTS);
    await flushPromises();
    expect(section("today")).toEqual(["ends-at-midnight", "today-all-day", "no-end", "night"]);
    expect(section("tomorrow")).toEqual(["night", "tomorrow-morning"]);
    const first = document.querySelector("[data-uid=today-all-day]")!;
    expect(first.querySelector(".agenda-time")!.textContent).toBe("All Day");
    expect((first.querySelector(".agenda-dot") as HTMLElement).style.backgroundColor).toBe(
      "rgb(107, 114, 128)",
    );
    (first as HTMLElement).click();
    expect(wrapper.emitted("select")![0][0]).toMatchObject({ uid: "today-all-day" });
    expect(document.querySelector(".agenda-empty")).toBeNull();
    wrapper.unmount();
  });

  it("shows the empty text when neither day has events", async () => {
    vi.setSystemTime(new Date(2026, 5, 1, 10));
    const { wrapper } = mountAgenda(EVENTS);
    await flushPromises();
    expect(document.querySelectorAll(".agenda-none")).toHaveLength(2);
    expect(document.querySelector(".agenda-empty")!.textContent).toBe(
      "Nothing scheduled for today or tomorrow",
    );
    wrapper.unmount();
  });

  it("moves today after midnight when the window gets the focus, and reloads", async () => {
    vi.setSystemTime(new Date(2026, 0, 13, 23, 30));
    const { wrapper, reload } = mountAgenda(EVENTS);
    await flushPromises();
    expect(reload).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event("focus"));
    expect(reload).toHaveBeenCalledTimes(1);

    vi.setSystemTime(new Date(2026, 0, 14, 0, 10));
    window.dispatchEvent(new Event("focus"));
    await flushPromises();
    expect(reload).toHaveBeenCalledTimes(2);
    expect(section("today")).toEqual(["night", "tomorrow-morning"]);
    expect(section("tomorrow")).toEqual([]);

    wrapper.unmount();
    vi.setSystemTime(new Date(2026, 0, 15, 0, 10));
    window.dispatchEvent(new Event("focus"));
    expect(reload).toHaveBeenCalledTimes(2);
  });
});
