import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  buildICalXml,
  buildRruleString,
  folderOwnerEmail,
  formatZENRODate,
  getAvailableColors,
  getCalendarColor,
  getCalendarColorIndex,
  getCalendarTextColor,
  nestCalendarsByPath,
  parseCalendarDate,
  parseCalendarEvent,
  parseFullEvent,
  parseRruleString,
  serializeZENRONode,
  setCalendarColor,
  type CalendarEvent,
  type CalendarFolder,
  type RecurrenceData,
} from "../../src/calendar/api";
import { clearCalendarColors } from "../../src/calendar/api/colors";
import { elementToObject, parseXml, type ZENROElement } from "../../src/core/xml";

/** One server element as the client core hands it on. */
const element = (xml: string): ZENROElement => elementToObject(parseXml(xml).documentElement);

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe.each(["UTC", "America/New_York", "Asia/Kolkata"])("date texts in %s", (timeZone) => {
  beforeEach(() => {
    process.env.TZ = timeZone;
  });

  it.each([
    ["20260112T093015", [2026, 0, 12, 9, 30, 15]],
    ["2026-01-12T09:30:15", [2026, 0, 12, 9, 30, 15]],
    ["20260112T093015Z", [2026, 0, 12, 9, 30, 15]],
    ["20260112", [2026, 0, 12, 0, 0, 0]],
    ["20260112T09", [2026, 0, 12, 0, 0, 0]],
    ["20260112093015", [2026, 0, 12, 9, 30, 15]],
    // The DST change in New York: a wall-clock time that exists on both sides.
    ["20260308T000000", [2026, 2, 8, 0, 0, 0]],
    ["20261101T120000", [2026, 10, 1, 12, 0, 0]],
  ] as const)("reads %j as local wall-clock time", (text, [y, mo, d, h, mi, s]) => {
    const date = parseCalendarDate(text);
    expect(date.getTime()).toBe(new Date(y, mo, d, h, mi, s).getTime());
    expect([date.getHours(), date.getMinutes(), date.getSeconds()]).toEqual([h, mi, s]);
  });

  it("writes local texts that read back to the same instant", () => {
    for (const text of ["20260112T093015", "20261231T235959", "20260308T120000", "20260101T000000"])
      expect(formatZENRODate(parseCalendarDate(text))).toBe(text);
    expect(formatZENRODate(new Date(2026, 0, 2, 3, 4, 5))).toBe("20260102T030405");
    const noonUtc = new Date(Date.UTC(2026, 0, 12, 12, 0, 0));
    const local = { UTC: "20260112T120000", "America/New_York": "20260112T070000" };
    expect(formatZENRODate(noonUtc)).toBe(
      local[timeZone as keyof typeof local] ?? "20260112T173000",
    );
  });

  it("gives the current time for an empty text", () => {
    const before = Date.now();
    const now = parseCalendarDate("").getTime();
    expect(now).toBeGreaterThanOrEqual(before);
    expect(now).toBeLessThanOrEqual(Date.now());
  });

  it("adds a duration in seconds to a local start", () => {
    const event = parseCalendarEvent(
      element('<event UID="4" itemUID="u" timeFrom="20260112T233000" duration="3600"/>'),
      "Calendar-CM-1",
    );
    expect([event.dtStart, event.dtEnd]).toEqual(["20260112T233000", "20260113T003000"]);
  });
});

describe("event list entries", () => {
  it.each([
    [
      "all-day with dateFrom only ends on its start date",
      '<event UID="7" itemUID="ical-7" dateFrom="20260115"/>',
      { allDay: true, dtStart: "20260115", dtEnd: "20260115", summary: "(No title)", sequence: 0 },
    ],
    [
      "all-day with dateTill",
      '<event UID="7" itemUID="i" dateFrom="20260115" dateTill="20260117" timeFrom="20260115T100000"/>',
      { allDay: true, dtStart: "20260115", dtEnd: "20260117" },
    ],
    [
      "timed with timeTill, texts from child elements first",
      '<event UID="8" itemUID="i" timeFrom="20260112T090000" timeTill="20260112T100000" summary="attr" location="attr">' +
        "<summary>Standup</summary><location>Room 2</location></event>",
      { allDay: false, dtEnd: "20260112T100000", summary: "Standup", location: "Room 2" },
    ],
    [
      "duration of 3600 seconds",
      '<event UID="1" itemUID="i" timeFrom="20260112T090000" duration="3600"/>',
      { dtStart: "20260112T090000", dtEnd: "20260112T100000" },
    ],
    [
      "timeFrom alone for both ends",
      '<event UID="1" itemUID="i" timeFrom="20260112T090000"/>',
      { dtStart: "20260112T090000", dtEnd: "20260112T090000" },
    ],
    [
      "summary, description and location from attributes; empty texts absent",
      '<event UID="1" itemUID="i" timeFrom="20260112T090000" summary="Sync" description="Notes" location=""/>',
      { summary: "Sync", description: "Notes", location: undefined },
    ],
    [
      "title when there is no summary",
      '<event UID="1" itemUID="i" title="Titled"/>',
      { summary: "Titled" },
    ],
    [
      "the other attributes",
      '<event UID="12" itemUID="ical-12" sequence="3" busystatus="tentative" status="CANCELLED" ' +
        'organizer="yes" recurrence="true" recurrenceId="20260112T090000" priority="5"/>',
      {
        uid: "ical-12",
        itemUID: "12",
        sequence: 3,
        busyStatus: "TENTATIVE",
        status: "CANCELLED",
        userIsOrganizer: true,
        recurrence: { frequency: "DAILY" },
        recurrenceId: "20260112T090000",
        priority: 5,
        calendar: "Calendar-CM-1",
      },
    ],
    [
      "no recurrence marker, not the organizer",
      '<event UID="1" itemUID="i" recurrence="no" organizer="no" sequence="x"/>',
      { recurrence: undefined, userIsOrganizer: false, sequence: 0, priority: undefined },
    ],
  ])("%s", (_name, xml, expected) => {
    expect(parseCalendarEvent(element(xml), "Calendar-CM-1")).toMatchObject(expected);
  });
});

describe("full events", () => {
  const vevent = (inner: string, attrs = "") => element(`<vevent${attrs}>${inner}</vevent>`);

  it.each([
    [
      "all-day from the value DATE",
      '<uid>u1</uid><dtstart value="DATE">20260115</dtstart><dtend value="DATE">20260116</dtend>',
      { uid: "u1", allDay: true, dtStart: "20260115", dtEnd: "20260116" },
    ],
    [
      "camel-case dtStart and dtEnd",
      "<dtStart>20260112T090000</dtStart><dtEnd>20260112T100000</dtEnd>",
      { allDay: false, dtStart: "20260112T090000", dtEnd: "20260112T100000" },
    ],
    [
      "texts, class, priority and sequence",
      "<summary>Review</summary><description>a &amp; b</description><location>Room</location>" +
        "<busystatus>FREE</busystatus><class>PRIVATE</class><priority>1</priority><sequence>4</sequence>" +
        "<recurrenceId>20260112T090000</recurrenceId>",
      {
        summary: "Review",
        description: "a & b",
        location: "Room",
        busyStatus: "FREE",
        accessClass: "PRIVATE",
        priority: 1,
        sequence: 4,
        recurrenceId: "20260112T090000",
      },
    ],
    [
      "MAILTO: removed in any case",
      '<organizer CN="Dan">mailto:dan@example.test</organizer>' +
        '<attendee CN="Ann" ROLE="OPT-PARTICIPANT" PARTSTAT="ACCEPTED" RSVP="TRUE">MailTo:ann@example.test</attendee>' +
        "<attendee>bob@example.test</attendee>",
      {
        organizer: { name: "Dan", contact: "dan@example.test" },
        attendees: [
          {
            email: "ann@example.test",
            name: "Ann",
            role: "OPT-PARTICIPANT",
            partstat: "ACCEPTED",
            rsvp: true,
          },
          { email: "bob@example.test", rsvp: false },
        ],
      },
    ],
    [
      "only the first alarm, with the defaults",
      "<valarm><trigger>-PT10M</trigger></valarm>" +
        "<valarm><action>EMAIL</action><trigger>-PT1H</trigger></valarm>",
      { alarms: [{ action: "DISPLAY", trigger: "-PT10M", description: "REMINDER" }] },
    ],
    [
      "no alarm when the first trigger is empty",
      "<valarm><action>AUDIO</action><trigger></trigger></valarm>" +
        "<valarm><trigger>-PT1H</trigger></valarm>",
      { alarms: [] },
    ],
    [
      "the rule parsed",
      "<rrule>FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4</rrule>",
      { recurrence: { frequency: "WEEKLY", byDay: ["MO", "WE"], count: 4 } },
    ],
  ])("%s", (_name, inner, expected) => {
    expect(parseFullEvent(vevent(inner), "Cal-CM-2")).toMatchObject({
      ...expected,
      calendar: "Cal-CM-2",
    });
  });

  it("writes an element back with escaped attributes and texts", () => {
    const node = element(
      '<iCalendar xmlns="urn:x" note="a&amp;&quot;b&apos;&lt;&gt;"><vevent><summary>x &lt; y</summary><empty/></vevent></iCalendar>',
    );
    expect(serializeZENRONode(node)).toBe(
      '<iCalendar xmlns="urn:x" note="a&amp;&quot;b&apos;&lt;&gt;"><vevent><summary>x &lt; y</summary><empty/></vevent></iCalendar>',
    );
  });
});

describe("the xCal item", () => {
  const base: CalendarEvent = {
    uid: "u-1",
    summary: "Plan",
    dtStart: "20260112T090000",
    dtEnd: "20260112T100000",
    allDay: false,
  };
  const head =
    '<iCalendar xmlns="urn:ietf:params:xml:ns:xcal"><vCalendar method="PUBLISH"><vevent organizer="yes">';
  const tail = "</vevent></vCalendar></iCalendar>";

  it.each([
    [
      "a minimal event: busy by default, sequence 0 when missing",
      base,
      '<summary xmlns="">Plan</summary><busystatus xmlns="">BUSY</busystatus>' +
        '<sequence xmlns="">0</sequence><dtstart xmlns="">20260112T090000</dtstart>' +
        '<dtend xmlns="">20260112T100000</dtend><uid xmlns="">u-1</uid>',
    ],
    [
      "sequence 4 gives 5; all-day dates and recurrence id cut to 8 characters",
      {
        ...base,
        sequence: 4,
        allDay: true,
        dtStart: "20260115T000000",
        dtEnd: "20260116T000000",
        recurrenceId: "20260115T000000",
        recurrence: { frequency: "YEARLY", interval: 1 },
        priority: 0,
        accessClass: "PRIVATE",
        busyStatus: "FREE",
      },
      '<summary xmlns="">Plan</summary><busystatus xmlns="">FREE</busystatus>' +
        '<class xmlns="">PRIVATE</class><sequence xmlns="">5</sequence><priority xmlns="">0</priority>' +
        '<dtstart xmlns="" value="DATE">20260115</dtstart><dtend xmlns="" value="DATE">20260116</dtend>' +
        '<rrule xmlns="">FREQ=YEARLY</rrule><recurrenceId xmlns="" value="DATE">20260115</recurrenceId>' +
        '<uid xmlns="">u-1</uid>',
    ],
    [
      "organizer, texts, alarms and attendees with their defaults",
      {
        ...base,
        summary: 'Q&A <"1">',
        location: "Room's",
        description: "a\nb",
        organizer: { name: "Ann", contact: "ann@example.test" },
        alarms: [{ trigger: "-PT15M" }, { action: "EMAIL", trigger: "-P1D", description: "Soon" }],
        attendees: [
          { email: "bob@example.test" },
          {
            email: "cy@example.test",
            name: "Cy",
            role: "OPT-PARTICIPANT",
            rsvp: false,
            partstat: "ACCEPTED",
          },
        ],
      },
      '<organizer xmlns="" CN="Ann">ann@example.test</organizer>' +
        '<summary xmlns="">Q&amp;A &lt;&quot;1&quot;&gt;</summary><location xmlns="">Room&apos;s</location>' +
        '<description xmlns="">a\nb</description><busystatus xmlns="">BUSY</busystatus>' +
        '<sequence xmlns="">0</sequence><dtstart xmlns="">20260112T090000</dtstart>' +
        '<dtend xmlns="">20260112T100000</dtend>' +
        '<valarm xmlns=""><action>DISPLAY</action><trigger>-PT15M</trigger><description>REMINDER</description></valarm>' +
        '<valarm xmlns=""><action>EMAIL</action><trigger>-P1D</trigger><description>Soon</description></valarm>' +
        '<attendee xmlns="" CN="bob@example.test" ROLE="REQ-PARTICIPANT" RSVP="TRUE" PARTSTAT="NEEDS-ACTION">MAILTO:bob@example.test</attendee>' +
        '<attendee xmlns="" CN="Cy" ROLE="OPT-PARTICIPANT" RSVP="FALSE" PARTSTAT="ACCEPTED">MAILTO:cy@example.test</attendee>' +
        '<uid xmlns="">u-1</uid>',
    ],
    [
      "an organizer without a name has no CN",
      { ...base, organizer: { contact: "ann@example.test" } },
      '<organizer xmlns="">ann@example.test</organizer><summary xmlns="">Plan</summary>' +
        '<busystatus xmlns="">BUSY</busystatus><sequence xmlns="">0</sequence>' +
        '<dtstart xmlns="">20260112T090000</dtstart><dtend xmlns="">20260112T100000</dtend><uid xmlns="">u-1</uid>',
    ],
  ])("%s", (_name, event, inner) => {
    expect(buildICalXml(event)).toBe(head + inner + tail);
  });

  it("escapes values taken from a received invitation, so they add no elements", () => {
    const hostile = '"/><x>';
    const xml = buildICalXml({
      ...base,
      busyStatus: "BUSY</busystatus><attach>evil</attach><busystatus>",
      accessClass: hostile,
      dtStart: hostile,
      dtEnd: hostile,
      recurrence: { frequency: "DAILY</rrule><x/><rrule>" },
      recurrenceId: hostile,
      alarms: [{ action: hostile, trigger: hostile, description: hostile }],
      attendees: [{ email: "a@b", role: hostile, partstat: hostile }],
    });
    const vevent = parseXml(xml).getElementsByTagName("vevent")[0];
    expect(Array.from(vevent.children, (c) => c.tagName)).toEqual([
      "summary",
      "busystatus",
      "class",
      "sequence",
      "dtstart",
      "dtend",
      "rrule",
      "recurrenceId",
      "valarm",
      "attendee",
      "uid",
    ]);
    expect(vevent.getElementsByTagName("x")).toHaveLength(0);
    expect(vevent.querySelector("busystatus")?.textContent).toBe(
      "BUSY</busystatus><attach>evil</attach><busystatus>",
    );
    expect(vevent.querySelector("attendee")?.getAttribute("ROLE")).toBe(hostile);
  });
});

describe("recurrence rules", () => {
  it.each<[string, RecurrenceData | undefined, string]>([
    ["no rule", undefined, ""],
    ["no frequency", { frequency: "" }, ""],
    ["interval 1 left out", { frequency: "DAILY", interval: 1 }, "FREQ=DAILY"],
    [
      "every field in order",
      {
        frequency: "MONTHLY",
        count: 10,
        until: "20261231T000000",
        interval: 2,
        byDay: ["MO", "-1FR"],
        byMonthDay: [1, 15],
        byMonth: [1, 6],
        wkst: "SU",
        bySetPos: [-1],
      },
      "FREQ=MONTHLY;COUNT=10;UNTIL=20261231T000000;INTERVAL=2;BYDAY=MO,-1FR;BYMONTHDAY=1,15;BYMONTH=1,6;WKST=SU;BYSETPOS=-1",
    ],
    ["empty lists left out", { frequency: "WEEKLY", byDay: [], count: 0 }, "FREQ=WEEKLY;COUNT=0"],
  ])("builds %s", (_name, rule, text) => {
    expect(buildRruleString(rule)).toBe(text);
  });

  it.each<[string, RecurrenceData]>([
    ["", { frequency: "DAILY" }],
    [
      "FREQ=MONTHLY;COUNT=10;UNTIL=20261231;INTERVAL=2;BYDAY=MO,-1FR;BYMONTHDAY=1,x,15;BYMONTH=6;BYSETPOS=-1,2;WKST=SU",
      {
        frequency: "MONTHLY",
        count: 10,
        until: "20261231",
        interval: 2,
        byDay: ["MO", "-1FR"],
        byMonthDay: [1, 15],
        byMonth: [6],
        bySetPos: [-1, 2],
        wkst: "SU",
      },
    ],
    ["COUNT=3;X-NAME=1;RSCALE=GREGORIAN", { frequency: "DAILY", count: 3 }],
    ["FREQ=WEEKLY;COUNT=abc", { frequency: "WEEKLY", count: undefined }],
  ])("reads %j", (text, rule) => {
    expect(parseRruleString(text)).toEqual(rule);
  });
});

describe("folders and owners", () => {
  it.each([
    ["Calendar", "ann@example.test", "ann@example.test"],
    ["~Bob/Calendar", "ann@example.test", "bob@example.test"],
    ["~Dan@Other.Test/Plans", "ann@example.test", "dan@other.test"],
    ["~bob", "ann@example.test", "bob@example.test"],
    ["~bob/Calendar", "ann", "bob"],
  ])("the owner of %j for %j is %j", (mailbox, own, expected) => {
    expect(folderOwnerEmail(mailbox, own)).toBe(expected);
  });

  it("nests entries under their parent path, the rest as roots", () => {
    const entry = (path: string): CalendarFolder => ({
      path,
      name: path.split("/").pop()!,
      messages: 0,
      unseen: 0,
    });
    const tree = nestCalendarsByPath(
      ["Work/Team/Day", "Work", "Calendar", "Other/Lost", "Work/Team", "Calendar/Holidays"].map(
        entry,
      ),
    );
    const outline = (nodes: CalendarFolder[]): unknown[] =>
      nodes.map((n) => (n.children ? [n.path, outline(n.children)] : n.path));
    expect(outline(tree)).toEqual([
      ["Calendar", ["Calendar/Holidays"]],
      ["Work", [["Work/Team", ["Work/Team/Day"]]]],
      "Other/Lost",
    ]);
  });
});

describe("calendar colours", () => {
  beforeEach(() => clearCalendarColors());

  it("gives the lowest free index, then the list position modulo 15", () => {
    const paths = Array.from({ length: 17 }, (_, i) => `Cal ${i}`);
    expect(setCalendarColor("Cal 0", 1)).toBe(true);
    expect(getCalendarColor("Cal 1", paths)).toBe("#00C7BB");
    expect(getCalendarColor("Cal 2", paths)).toBe("#C92A9C");
    expect(getCalendarColorIndex("Cal 2")).toBe(2);
    for (const path of paths.slice(3, 15)) getCalendarColor(path, paths);
    expect(new Set(paths.slice(0, 15).map(getCalendarColorIndex)).size).toBe(15);
    expect(getCalendarColor("Cal 16", paths)).toBe("#FF63B5");
    expect(getCalendarColorIndex("Cal 16")).toBe(1);
    expect(getCalendarColor("Not listed", paths)).toBe("#00C7BB");
    expect(getCalendarTextColor("Cal 16")).toBe("#86003E");
  });

  it("falls back for unknown indexes and takes only 0 to 14", () => {
    for (const index of [-1, 15, 1.5, NaN]) expect(setCalendarColor("X", index)).toBe(false);
    expect(getCalendarColorIndex("X")).toBeUndefined();
    expect(getCalendarTextColor("X")).toBe("#008B83");
    expect(setCalendarColor("X", 14)).toBe(true);
    expect([getCalendarColor("X"), getCalendarTextColor("X")]).toEqual(["#0070D8", "#004E97"]);
    expect(getAvailableColors()).toHaveLength(15);
    expect(getAvailableColors()[12]).toEqual({ color: "#F5B000", textColor: "#AC7B00" });
  });
});
