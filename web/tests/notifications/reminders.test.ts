import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NotifyItem } from "../../src/core/services";
import {
  createReminders,
  eventStart,
  joinLink,
  reminderLeads,
  startsInText,
  type ReminderEvent,
} from "../../src/notifications/reminders";

const NOW = new Date(2026, 11, 17, 9, 0, 0).getTime();
const MIN = 60000;

/** "YYYYMMDDTHHMMSS" in local time. */
function stamp(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}T${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}`;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("reading events and settings", () => {
  it.each<[unknown, number[]]>([
    [undefined, [15]],
    ["", [15]],
    ["soon", [15]],
    ["0", [15]],
    [-5, [15]],
    ["10", [10]],
    [30, [30]],
    ["[60, 30, 10]", [60, 30, 10]],
    ["[60, 0, x", [15]],
    ["[0]", [15]],
  ])("EventReminderMinutes %j gives leads %j", (pref, leads) => {
    expect(reminderLeads(pref)).toEqual(leads);
  });

  it("reads the start from dtStart, startDate or start in each form", () => {
    expect(eventStart({ dtStart: "20261217T100000Z" })).toBe(Date.UTC(2026, 11, 17, 10));
    expect(eventStart({ startDate: "20261217T100000" })).toBe(new Date(2026, 11, 17, 10).getTime());
    expect(eventStart({ start: "20261218" })).toBe(new Date(2026, 11, 18).getTime());
    expect(eventStart({ start: "2026-12-17T10:00:00Z" })).toBe(Date.UTC(2026, 11, 17, 10));
    expect(eventStart({ dtStart: "not a date" })).toBeNull();
    expect(eventStart({})).toBeNull();
  });

  it("finds the first http(s) link of the location, the description, else the URL", () => {
    expect(joinLink({ location: "Room 4 (https://meet.example/a?b=1) x" })).toBe(
      "https://meet.example/a?b=1",
    );
    expect(joinLink({ location: "Room 4", description: "Join: <http://x.example/j>" })).toBe(
      "http://x.example/j",
    );
    expect(joinLink({ description: "see 'https://a.example/q'", url: "https://b.example" })).toBe(
      "https://a.example/q",
    );
    expect(joinLink({ url: "https://b.example/r" })).toBe("https://b.example/r");
    expect(joinLink({ location: "ftp://nope" })).toBeNull();
  });

  it.each([
    [0, "Starts now"],
    [-5 * MIN, "Starts now"],
    [15 * MIN, "Starts in 15 min"],
    [59 * MIN, "Starts in 59 min"],
    [90 * MIN, "Starts in 2h"],
    [60 * MIN, "Starts in 1h"],
  ])("an event %i ms ahead reads %s", (ahead, text) => {
    expect(startsInText(NOW + ahead, NOW)).toBe(text);
  });
});

describe("the reminder timer", () => {
  function setup(events: ReminderEvent[], leads = [15]) {
    const pushed: NotifyItem[] = [];
    const reminders = createReminders({
      events: () => events,
      leads: () => leads,
      push: (i) => void pushed.push(i),
    });
    return { pushed, reminders, events };
  }

  it("reminds an event starting in 40 minutes 25 minutes later", async () => {
    const start = NOW + 40 * MIN;
    const { pushed, reminders } = setup([
      { uid: "u1", summary: "Planning", location: "https://meet.example/p", dtStart: stamp(start) },
    ]);
    reminders.arm();
    await vi.advanceTimersByTimeAsync(25 * MIN - 1);
    expect(pushed).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushed).toEqual([
      {
        id: `cal::u1::${start}`,
        kind: "calendar",
        title: "Planning",
        body: "https://meet.example/p",
        meta: "Starts in 15 min",
        persistent: true,
        actions: ["join"],
        join_url: "https://meet.example/p",
        route: "/calendar",
        starts_at: start,
      },
    ]);
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(pushed).toHaveLength(1);
    reminders.stop();
  });

  it("keeps one timer, re-armed for an event added sooner, and skips events long past or without uid", async () => {
    const events: ReminderEvent[] = [
      { uid: "late", title: "Late", dtStart: stamp(NOW + 120 * MIN) },
      { uid: "gone", dtStart: stamp(NOW - 2 * MIN) },
      { summary: "no uid", dtStart: stamp(NOW + 20 * MIN) },
    ];
    const { pushed, reminders } = setup(events);
    reminders.arm();
    expect(vi.getTimerCount()).toBe(1);
    events.push({ uid: "soon", dtStart: stamp(NOW + 16 * MIN) });
    reminders.arm();
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(MIN);
    expect(pushed.map((i) => [i.id.split("::")[1], i.title, i.meta, i.actions])).toEqual([
      ["soon", "(no title)", "Starts in 15 min", []],
    ]);
    await vi.advanceTimersByTimeAsync(104 * MIN);
    expect(pushed.map((i) => i.title)).toEqual(["(no title)", "Late"]);
    reminders.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("reminds at once an event whose reminder time has passed, and once per lead of a list", async () => {
    const start = NOW + 5 * MIN;
    const { pushed, reminders } = setup(
      [{ uid: "u", summary: "Soon", dtStart: stamp(start) }],
      [60, 30, 2],
    );
    reminders.arm();
    await vi.advanceTimersByTimeAsync(0);
    expect(pushed.map((i) => i.meta)).toEqual(["Starts in 5 min"]);
    await vi.advanceTimersByTimeAsync(3 * MIN);
    expect(pushed.map((i) => i.meta)).toEqual(["Starts in 5 min", "Starts in 2 min"]);
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(pushed).toHaveLength(2);
  });
});
