import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCalendarStore } from "../../src/calendar/store";
import type { CalendarEvent } from "../../src/calendar/api";
import { runCleanups } from "../../src/core/cleanup";
import { getZENROClient } from "../../src/core/client";
import { offlineMode } from "../../src/offline/gate";
import { useEngine } from "../helpers/engineFiles";
import { installFakeShell } from "../helpers/fakeShell";
import { sentItems, signInMail } from "../helpers/mailSession";
import { useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

// The month of 14 January 2026 runs from Sunday 28 December to Saturday
// 31 January; a load asks for one more week on each side.
const MONTH_FROM = "20251221T000000";
const MONTH_TILL = "20260207T235959";

let store: ReturnType<typeof useCalendarStore>;

async function signIn(user = "ann", prefs: Record<string, string> = {}) {
  await signInMail(server(), { user, password: `${user}-pass`, prefs });
  store = useCalendarStore();
  store.currentDate = new Date(2026, 0, 14, 12);
}

beforeEach(async () => {
  setActivePinia(createPinia());
  await signIn();
});

afterEach(() => {
  store.$reset();
  offlineMode.value = false;
});

const calendarOf = (handle: string) => handle.replace(/-CM-\d+$/, "");

/** The calendars asked for the given period, in the order sent. */
const fetched = (timeFrom = MONTH_FROM) =>
  sentItems(server(), "findEvents")
    .filter((item) => item.attrs.timeFrom === timeFrom)
    .map((item) => calendarOf(item.attrs.calendar));

const listing = () => store.events.map((e) => [e.uid, e.mailbox, e.color]);

const addEvent = (owner: string, path: string, vevent: string) =>
  server().calendar.addEvent(owner, path, { vevent: `<vevent>${vevent}</vevent>` });

const timed = (uid: string, start: string, end: string, extra = "") =>
  `<uid>${uid}</uid><summary>${uid}</summary><dtstart>${start}</dtstart><dtend>${end}</dtend>${extra}`;

/** Holds every findEvents answer until `release` is called; counts those of the month. */
function holdFindEvents() {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  let arrived = 0;
  server().handlers.findEvents = async (context) => {
    if (context.item.attrs.timeFrom === MONTH_FROM) arrived += 1;
    await gate;
    return server().calendar.handlers.findEvents(context);
  };
  return { release, arrived: () => arrived };
}

describe("loading events", () => {
  it("fetches every selected calendar for the shown month widened by a week and colours the events", async () => {
    addEvent(
      "ann",
      "Calendar",
      timed("maybe", "20260116T100000", "20260116T110000", "<status>TENTATIVE</status>"),
    );
    addEvent(
      "ann",
      "Calendar",
      timed("off", "20260117T100000", "20260117T110000", "<status>CANCELLED</status>"),
    );
    addEvent("ann", "Calendar", timed("march", "20260310T100000", "20260310T110000"));
    await store.loadEvents();
    expect(store.selectedCalendars).toEqual(["Calendar", "Calendar/Holidays", "~bob/Calendar"]);
    expect(fetched().sort()).toEqual(["Calendar", "Calendar/Holidays", "~bob/Calendar"]);
    expect(
      sentItems(server(), "findEvents").every(
        (i) => i.attrs.timeFrom !== MONTH_FROM || i.attrs.timeTill === MONTH_TILL,
      ),
    ).toBe(true);
    expect(listing()).toEqual([
      ["standup-0112@example.test", "Calendar", "#00C7BB"],
      ["review-0113@example.test", "Calendar", "#00C7BB"],
      ["holiday-0115@example.test", "Calendar", "#00C7BB"],
      ["maybe", "Calendar", "#f59e0b"],
      ["off", "Calendar", "#ef4444"],
      ["newyear-2026@example.test", "Calendar/Holidays", "#FF63B5"],
      ["bob-planning-0114@example.test", "~bob/Calendar", "#C92A9C"],
      ["bob-lunch-0114@example.test", "~bob/Calendar", "#C92A9C"],
    ]);
    expect(store).toMatchObject({ loading: false, error: null });
    expect(store.eventsForCurrentView).toHaveLength(8);
  });

  it("loads an explicit period with the same margin", async () => {
    addEvent("ann", "Calendar", timed("march", "20260310T100000", "20260310T110000"));
    await store.loadEvents(new Date(2026, 2, 1), new Date(2026, 2, 31, 23, 59, 59));
    expect(fetched("20260222T000000")).toHaveLength(3);
    expect(store.events.map((e) => e.uid)).toEqual(["march"]);
  });

  it("drops a load asked for while one runs", async () => {
    await store.loadCalendars();
    const hold = holdFindEvents();
    const first = store.loadEvents();
    const second = store.loadEvents();
    await second;
    await waitFor(() => hold.arrived() === 3, "the first load's requests");
    hold.release();
    await first;
    expect(fetched()).toHaveLength(3);
    expect(store.events).toHaveLength(6);
  });

  it("keeps a failing calendar's events while the others refresh; all failing is reported", async () => {
    await store.loadEvents();
    addEvent("ann", "Calendar", timed("fresh", "20260120T100000", "20260120T110000"));
    addEvent("bob", "Calendar", timed("unseen", "20260121T100000", "20260121T110000"));
    server().handlers.findEvents = (context) =>
      context.item.attrs.calendar?.startsWith("~bob/")
        ? `<response id="${context.id}" errorText="no access"/>`
        : server().calendar.handlers.findEvents(context);
    await store.loadEvents();
    expect(store.events.map((e) => e.uid)).toEqual([
      "standup-0112@example.test",
      "review-0113@example.test",
      "holiday-0115@example.test",
      "fresh",
      "newyear-2026@example.test",
      "bob-planning-0114@example.test",
      "bob-lunch-0114@example.test",
    ]);
    expect(store.error).toBeNull();

    const before = store.events;
    server().switches.opErrorText = { findEvents: "server busy" };
    await store.loadEvents();
    expect(store.events).toEqual(before);
    expect(store).toMatchObject({ error: "Failed to refresh calendar", loading: false });
  });

  it("lists a meeting held in two calendars once and keeps external calendars' events", async () => {
    const meeting = timed("sync-0116@example.test", "20260116T090000", "20260116T100000");
    addEvent("ann", "Calendar", meeting);
    addEvent("bob", "Calendar", meeting);
    // A later occurrence of the same uid is another meeting.
    addEvent(
      "bob",
      "Calendar",
      timed("sync-0116@example.test", "20260123T090000", "20260123T100000"),
    );
    const external: CalendarEvent = {
      uid: "dav-1",
      summary: "Dentist",
      dtStart: "20260119T080000",
      dtEnd: "20260119T090000",
      allDay: false,
      mailbox: "__caldav__/acc-1/personal",
      color: "#123456",
    };
    store.events = [external];
    await store.loadEvents();
    const copies = store.events.filter((e) => e.uid === "sync-0116@example.test");
    expect(copies.map((e) => [e.dtStart, e.mailbox])).toEqual([
      ["20260116T090000", "Calendar"],
      ["20260123T090000", "~bob/Calendar"],
    ]);
    expect(store.events.at(-1)).toEqual(external);
    expect(store.events).toHaveLength(9);
  });
});

describe("offline start", () => {
  const stored = (event: Partial<CalendarEvent>, itemId = event.uid) => ({
    item_id: itemId,
    raw: "",
    parsed_json: JSON.stringify({ allDay: false, dtEnd: "", ...event }),
    server_mtime: 1,
  });

  it("shows the offline store's events of the widened period and asks the server nothing", async () => {
    const shell = installFakeShell();
    shell.answer("offline_module_get_all", () => [
      stored({ uid: "in", dtStart: "20260110T090000Z", mailbox: "Calendar/Holidays" }),
      stored({ uid: "edge", dtStart: "20251222T000000Z" }),
      stored({ uid: "iso", dtStart: "2026-02-07T10:00:00Z", status: "TENTATIVE" }),
      stored({ uid: "late", dtStart: "20260301T090000Z" }),
      stored({ uid: "early", dtStart: "2025-12-19T12:00:00Z" }),
      stored({ uid: "unreadable", dtStart: "soon" }),
      { item_id: "broken", raw: "", parsed_json: "{not json", server_mtime: 1 },
    ]);
    await store.loadEvents(); // online: follows the server's reports from now on
    const loads = sentItems(server(), "findEvents").length;
    offlineMode.value = true;
    await store.loadEvents();
    expect(sentItems(server(), "findEvents")).toHaveLength(loads);
    expect(shell.commands()).not.toContain("offline_module_get_all");

    store.events = [];
    store.selectedCalendars = ["~bob/Calendar", "Calendar"];
    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    await waitFor(() => store.events.length > 0 && !store.loading, "the stored events");
    expect(shell.calls.find((c) => c.command === "offline_module_get_all")?.args).toEqual({
      module: "calendar",
      accountId: "__ovk__",
    });
    expect(listing()).toEqual([
      ["in", "Calendar/Holidays", "#FF63B5"],
      ["edge", "~bob/Calendar", "#C92A9C"],
      ["iso", "~bob/Calendar", "#f59e0b"],
      ["unreadable", "~bob/Calendar", "#C92A9C"],
    ]);
    expect(store.error).toBeNull();
    shell.uninstall();
  });

  it("reports an offline store that cannot be read", async () => {
    const shell = installFakeShell();
    shell.fail("offline_module_get_all", "database is locked");
    await store.loadEvents();
    offlineMode.value = true;
    store.events = [];
    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    await waitFor(() => store.error !== null, "the error");
    expect(store).toMatchObject({ error: "database is locked", loading: false, events: [] });
    shell.uninstall();
  });
});

describe("staleness, invitations and change reports", () => {
  it("reloads when stale: no events, another selection, or a full load 10 s old", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 0, 14, 12) });
    await store.loadEvents();
    await store.loadEventsIfStale();
    vi.setSystemTime(new Date(2026, 0, 14, 12, 0, 9, 999));
    await store.loadEventsIfStale();
    expect(fetched()).toHaveLength(3);
    // A load of a period of its own is no full load.
    await store.loadEvents(new Date(2026, 0, 1), new Date(2026, 0, 31));
    vi.setSystemTime(new Date(2026, 0, 14, 12, 0, 10));
    await store.loadEventsIfStale();
    expect(fetched()).toHaveLength(6);

    store.selectedCalendars = ["Calendar"];
    await store.loadEventsIfStale();
    expect(fetched()).toHaveLength(7);
    await store.loadEventsIfStale();
    expect(fetched()).toHaveLength(7);

    store.events = [];
    await store.loadEventsIfStale();
    expect(fetched()).toHaveLength(8);
  });

  it("lists tentative invitations of others from now to the end of the month a year ahead", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 0, 14, 11) });
    const tentative = "<busystatus>TENTATIVE</busystatus>";
    addEvent("ann", "Calendar", timed("started", "20260114T100000", "20260114T120000", tentative));
    addEvent("ann", "Calendar", timed("far", "20270130T100000", "20270130T110000", tentative));
    addEvent("ann", "Calendar", timed("too-far", "20270201T100000", "20270201T110000", tentative));
    server().calendar.addEvent("ann", "Calendar", {
      vevent: `<vevent organizer="yes">${timed("mine", "20260116T100000", "20260116T110000", tentative)}</vevent>`,
    });
    server().handlers.findEvents = (context) =>
      context.item.attrs.calendar?.startsWith("Calendar/Holidays")
        ? `<response id="${context.id}" errorText="no access"/>`
        : server().calendar.handlers.findEvents(context);
    await Promise.all([store.loadPendingInvitations(), store.loadPendingInvitations()]);
    expect(fetched("20260114T000000")).toEqual(["Calendar", "Calendar/Holidays", "~bob/Calendar"]);
    expect(
      sentItems(server(), "findEvents").find((i) => i.attrs.timeFrom === "20260114T000000")?.attrs
        .timeTill,
    ).toBe("20270131T235959");
    expect(store.pendingInvitations.map((e) => [e.uid, e.mailbox])).toEqual([
      ["far", "Calendar"],
      ["bob-lunch-0114@example.test", "~bob/Calendar"],
    ]);
  });

  /** Records, as each server item of the tag arrives, whether a load was running just after the store saw it. */
  function loadingWhenSeen(tag: string) {
    const seen: boolean[] = [];
    const stop = getZENROClient().onAsync(tag, () => seen.push(store.loading));
    return { seen, stop };
  }

  it("reloads events and invitations on a selected calendar's change and on a calendar report", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 0, 10, 12) });
    await store.loadEvents();
    await waitFor(() => store.pendingInvitations.length === 1, "the invitations");
    const changes = loadingWhenSeen("mailboxModified");
    const urlID = getZENROClient().getSessionId();
    server().pushAsync(urlID, '<mailboxModified mailbox="INBOX" Messages="9"/>');
    await waitFor(() => changes.seen.length === 1, "the INBOX change");
    expect(changes.seen).toEqual([false]);

    store.pendingInvitations = [];
    server().pushAsync(urlID, '<mailboxModified mailbox="Calendar/Holidays" Messages="2"/>');
    await waitFor(
      () => fetched().length === 6 && store.pendingInvitations.length === 1 && !store.loading,
      "the reload on the change",
    );
    expect(changes.seen).toEqual([false, true]);

    store.pendingInvitations = [];
    server().pushAsync(urlID, "<calendarReport/>");
    await waitFor(
      () => fetched().length === 9 && store.pendingInvitations.length === 1 && !store.loading,
      "the reload on the report",
    );
    changes.stop();
  });

  it("ignores change reports while a load runs", async () => {
    await store.loadEvents();
    const reports = loadingWhenSeen("calendarReport");
    const hold = holdFindEvents();
    const load = store.loadEvents();
    await waitFor(() => hold.arrived() === 3, "the held load");
    server().pushAsync(getZENROClient().getSessionId(), '<mailboxModified mailbox="Calendar"/>');
    server().pushAsync(getZENROClient().getSessionId(), "<calendarReport/>");
    await waitFor(() => reports.seen.length === 1, "the report");
    store.events = [];
    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    hold.release();
    await load;
    reports.stop();
    expect(fetched()).toHaveLength(6);
  });

  it("reloads after the long poll recovers, only when no events are shown", async () => {
    await store.loadEvents();
    const client = getZENROClient();
    const realFetch = globalThis.fetch;
    let pollDown = true;
    vi.stubGlobal("fetch", (url: string, init?: RequestInit) =>
      pollDown && /\/Session\/[^/]+\/\?ackSeq=/.test(String(url))
        ? Promise.reject(new TypeError("Failed to fetch"))
        : realFetch(url, init),
    );
    // The poll under way answers this; the next one fails.
    server().pushAsync(client.getSessionId(), '<mailboxModified mailbox="INBOX"/>');
    await waitFor(() => client.asyncNetworkFailures > 0, "the failing poll");
    store.events = [];
    pollDown = false;
    // The retried poll finds this waiting and answers at once.
    server().pushAsync(client.getSessionId(), '<mailboxModified mailbox="INBOX"/>');
    await waitFor(() => fetched().length === 6 && !store.loading, "the reload", 20000);
    expect(store.events).toHaveLength(6);

    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    expect(store.loading).toBe(false);
  });
});

describe("calendars", () => {
  it("selects the calendars of the preferences, else every calendar", async () => {
    await store.loadCalendars();
    expect(store.selectedCalendars).toEqual(["Calendar", "Calendar/Holidays", "~bob/Calendar"]);
    expect(store.availableCalendars.map((c) => c.path)).toEqual(["Calendar", "$shared$"]);
    expect(store.viewType).toBe("month");

    store.$reset();
    await signIn("ann", {
      CalendarMailboxes:
        '<calendar name="Calendar/Holidays" color="4" selected="1"/>' +
        '<calendar name="Calendar" color="2" selected="0"/>',
      CalendarView: "WorkWeek",
    });
    await store.loadCalendars();
    expect(store.selectedCalendars).toEqual(["Calendar/Holidays"]);
    expect(store.getCalendarColor("Calendar/Holidays")).toBe("#ED2630");
    expect(store.viewType).toBe("week");

    // The preference sets the view only while it is still the month.
    store.viewType = "day";
    await store.loadCalendars();
    expect(store.viewType).toBe("day");
  });

  it("creates, renames and deletes a calendar with its selection and colour", async () => {
    await store.loadEvents();
    await store.createCalendar("Calendar/Trips");
    expect(store.selectedCalendars).toContain("Calendar/Trips");
    expect(fetched().slice(-4).sort()).toEqual([
      "Calendar",
      "Calendar/Holidays",
      "Calendar/Trips",
      "~bob/Calendar",
    ]);
    await store.setCalendarColor("Calendar/Trips", 9);
    await store.renameCalendar("Calendar/Trips", "Calendar/Travel");
    expect(store.selectedCalendars).toContain("Calendar/Travel");
    expect(store.selectedCalendars).not.toContain("Calendar/Trips");
    expect(store.getCalendarColorIndex("Calendar/Travel")).toBe(9);

    await store.deleteCalendar("Calendar/Travel");
    expect(store.selectedCalendars).toEqual(["Calendar", "Calendar/Holidays", "~bob/Calendar"]);
    expect(store.getCalendarColorIndex("Calendar/Travel")).toBeUndefined();
    const saved = sentItems(server(), "prefsStore").at(-1)!;
    expect(JSON.stringify(saved)).not.toContain("Calendar/Travel");
    expect(server().mail.account("ann").folders.has("Calendar/Travel")).toBe(false);

    await store.toggleCalendar("Calendar/Holidays");
    expect(store.selectedCalendars).toEqual(["Calendar", "~bob/Calendar"]);
    expect(store.events.some((e) => e.mailbox === "Calendar/Holidays")).toBe(false);
  });
});

describe("event writes", () => {
  const lastOf = (op: string) => sentItems(server(), op).at(-1)!;
  const vevent = (op: string) => {
    const body = lastOf(op).children.find((c) => c.tag === "iCalendar");
    return body?.children[0].children[0];
  };
  const child = (op: string, tag: string) => vevent(op)?.children.find((c) => c.tag === tag)?.text;

  const draft = (extra: Partial<CalendarEvent> = {}): CalendarEvent => ({
    uid: "",
    summary: "Kick-off",
    dtStart: "20260120T100000",
    dtEnd: "20260120T110000",
    allDay: false,
    ...extra,
  });

  beforeEach(async () => {
    await store.loadEvents();
  });

  it("creates an event under a new uid, inviting only when it has attendees, and reloads", async () => {
    const uid = await store.createEvent(draft());
    expect(uid).toMatch(/^[0-9a-z]+-[0-9a-z]{9}@norva$/);
    expect(lastOf("calendarPublish").attrs).toMatchObject({
      calendar: expect.stringMatching(/^Calendar-CM-/),
      sendRequests: "no",
    });
    expect(child("calendarPublish", "uid")).toBe(uid);
    expect(store.events.find((e) => e.uid === uid)).toMatchObject({ mailbox: "Calendar" });

    const invited = await store.createEvent(
      draft({ attendees: [{ email: "bob@example.test" }] }),
      "Calendar/Holidays",
    );
    expect(invited).not.toBe(uid);
    expect(lastOf("calendarPublish").attrs).toMatchObject({
      calendar: expect.stringMatching(/^Calendar\/Holidays-CM-/),
      sendRequests: "yes",
    });
    expect(store.events.find((e) => e.uid === invited)?.mailbox).toBe("Calendar/Holidays");
    expect(store.loading).toBe(false);
  });

  it("updates the listed event in place with the new sequence", async () => {
    const loads = fetched().length;
    const listed = store.events.find((e) => e.uid === "standup-0112@example.test")!;
    const changed = { ...listed, itemUID: undefined, mailbox: undefined, summary: "Daily" };
    changed.attendees = [{ email: "bob@example.test" }];
    await store.updateEvent(changed);
    expect(lastOf("calendarPublish").attrs).toMatchObject({
      calendar: expect.stringMatching(/^Calendar-CM-/),
      sendRequests: "yes",
    });
    expect(child("calendarPublish", "sequence")).toBe("3");
    expect(store.events.find((e) => e.uid === listed.uid)).toMatchObject({
      summary: "Daily",
      sequence: 3,
      itemUID: "1",
      mailbox: "Calendar",
      color: "#00C7BB",
    });
    expect(fetched()).toHaveLength(loads);

    await store.updateEvent({ ...changed, attendees: [], status: "TENTATIVE" }, "Calendar");
    expect(lastOf("calendarPublish").attrs.sendRequests).toBe("no");
    expect(store.events.find((e) => e.uid === listed.uid)?.color).toBe("#f59e0b");
  });

  it("cancels by item UID with the recurrence id and removes every entry of the uid", async () => {
    addEvent(
      "ann",
      "Calendar",
      '<uid>series-1</uid><summary>Series</summary><dtstart value="DATE">20260120</dtstart>' +
        '<dtend value="DATE">20260121</dtend><recurrenceId>20260120T000000</recurrenceId>',
    );
    await store.loadEvents();
    const listed = store.events.find((e) => e.uid === "series-1")!;
    store.selectEvent(listed);
    await store.deleteEvent("series-1", false);
    expect(lastOf("calendarCancel").attrs).toMatchObject({
      UID: listed.itemUID,
      sendRequests: "no",
      recurrenceId: "20260120",
    });
    expect(store.events.some((e) => e.uid === "series-1")).toBe(false);
    expect(store.selectedEvent).toBeNull();

    // Not listed: the uid itself names the item.
    await expect(store.deleteEvent("99")).rejects.toThrow("calendar item not found");
    expect(lastOf("calendarCancel").attrs).toMatchObject({ UID: "99", sendRequests: "yes" });
  });

  it("changes and cancels one occurrence of a series, then reloads", async () => {
    const listed = store.events.find((e) => e.uid === "newyear-2026@example.test")!;
    const loads = fetched().length;
    await store.updateEventInstance(
      { ...listed, summary: "New Year (moved)", recurrence: { frequency: "YEARLY" } },
      "20260101",
    );
    expect(lastOf("calendarPublish").attrs.calendar).toMatch(/^Calendar\/Holidays-CM-/);
    expect(child("calendarPublish", "recurrenceId")).toBe("20260101");
    expect(child("calendarPublish", "rrule")).toBeUndefined();
    expect(fetched().length).toBe(loads + 3);

    store.selectEvent(store.events.find((e) => e.uid === "holiday-0115@example.test")!);
    await store.deleteEventInstance("holiday-0115@example.test", "20260115");
    expect(lastOf("calendarCancel").attrs).toMatchObject({
      UID: "3",
      sendRequests: "yes",
      recurrenceId: "20260115",
    });
    expect(store.selectedEvent).toBeNull();
    expect(fetched().length).toBe(loads + 6);
  });

  it("answers a listed invitation and reloads; an unknown one is reported", async () => {
    await store.respondToInvitation("bob-lunch-0114@example.test", "DECLINED");
    expect(lastOf("calendarDecline").attrs).toMatchObject({
      calendar: expect.stringMatching(/^~bob\/Calendar-CM-/),
      PARTSTAT: "DECLINED",
      sendReply: "yes",
    });
    expect(store.events.some((e) => e.uid === "bob-lunch-0114@example.test")).toBe(false);

    await store.respondToInvitation("nobody", "ACCEPTED");
    expect(store.error).toBe("Event not found");
    expect(sentItems(server(), "calendarAccept")).toEqual([]);
  });

  const failures: Array<[string, string, () => Promise<unknown>]> = [
    ["createEvent", "calendarPublish", () => store.createEvent(draft())],
    ["updateEvent", "calendarPublish", () => store.updateEvent(store.events[0])],
    [
      "updateEventInstance",
      "calendarPublish",
      () => store.updateEventInstance(store.events[0], "20260112T090000"),
    ],
    ["deleteEvent", "calendarCancel", () => store.deleteEvent(store.events[0].uid)],
    [
      "deleteEventInstance",
      "calendarCancel",
      () => store.deleteEventInstance(store.events[0].uid, store.events[0].dtStart),
    ],
    [
      "respondToInvitation",
      "calendarAccept",
      () => store.respondToInvitation(store.events[0].uid, "ACCEPTED"),
    ],
  ];

  it.each(failures)("%s keeps the server's text and rethrows", async (_action, op, run) => {
    const before = store.events;
    server().switches.opErrorText = { [op]: "write refused" };
    await expect(run()).rejects.toThrow("write refused");
    expect(store).toMatchObject({ error: "write refused", loading: false });
    expect(store.events).toEqual(before);
  });
});

describe("navigation", () => {
  const fetchedRange = (timeFrom: string, timeTill: string) =>
    sentItems(server(), "findEvents").filter(
      (i) => i.attrs.timeFrom === timeFrom && i.attrs.timeTill === timeTill,
    );

  it("steps by month, week and day and loads the new range", async () => {
    store.currentDate = new Date(2026, 0, 31, 9);
    await store.goToNext();
    expect(store.currentDate).toEqual(new Date(2026, 1, 28, 9));
    // February 2026: Sunday 1 February to Saturday 28 February.
    expect(fetched("20260125T000000")).toHaveLength(3);
    await store.setViewType("week");
    await store.goToPrevious();
    expect(store.currentDate).toEqual(new Date(2026, 1, 21, 9));
    expect(fetchedRange("20260208T000000", "20260228T235959")).toHaveLength(3);
    await store.setViewType("day");
    await store.goToNext();
    expect(store.currentDate).toEqual(new Date(2026, 1, 22, 9));
    expect(fetchedRange("20260215T000000", "20260301T235959")).toHaveLength(3);
  });

  it("follows a new day when the view showed the old one", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 0, 14, 23, 59, 50) });
    setActivePinia(createPinia());
    store = useCalendarStore();
    expect(store.refreshIfDayRolled()).toBe(false);
    vi.setSystemTime(new Date(2026, 0, 15, 0, 0, 5));
    expect(store.refreshIfDayRolled()).toBe(true);
    expect(store.todayStamp).toBe(1);
    expect(store.currentDate).toEqual(new Date(2026, 0, 15, 0, 0, 5));
    await waitFor(() => fetched().length === 3 && !store.loading, "the reload");
    expect(store.refreshIfDayRolled()).toBe(false);

    store.currentDate = new Date(2026, 2, 3);
    vi.setSystemTime(new Date(2026, 0, 16, 0, 0, 1));
    expect(store.refreshIfDayRolled()).toBe(true);
    expect(store.todayStamp).toBe(2);
    expect(store.currentDate).toEqual(new Date(2026, 2, 3));
    expect(store.loading).toBe(false);
  });
});

describe("sign-out", () => {
  it("forgets the user's calendars, events and subscriptions; the next user sees only their own", async () => {
    await store.loadEvents();
    await runCleanups();
    expect(store).toMatchObject({
      events: [],
      availableCalendars: [],
      selectedCalendars: ["Calendar"],
      pendingInvitations: [],
      viewType: "month",
      loading: false,
    });
    // No subscription is left to reload the empty list.
    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    expect(store.loading).toBe(false);

    addEvent("cara", "Calendar", timed("cara-1", "20260116T090000", "20260116T100000"));
    await signIn("cara");
    await store.loadEvents();
    expect(listing()).toEqual([["cara-1", "Calendar", "#00C7BB"]]);
    expect(sentItems(server(), "calendarOpen")[0].attrs.calendar).toBe("Calendar-CM-1");
  });
});
