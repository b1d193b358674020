// Reserved paths, times, colours, rules and the record mappings both ways.
import { describe, expect, it } from "vitest";
import {
  carddavContactToItem,
  contactToCarddavPayload,
  mergeContactChange,
} from "../../src/calendar/caldav/contactMapping";
import {
  caldavEventToCalendarEvent,
  effectiveColor,
  eventToCaldavPayload,
  normalizeColor,
  recurrenceToRRule,
} from "../../src/calendar/caldav/eventMapping";
import {
  caldavPath,
  carddavPath,
  encId,
  parseCaldavPath,
  parseCarddavPath,
} from "../../src/calendar/caldav/paths";
import { scrubLegacyCalendarKeys } from "../../src/calendar/caldav/legacyScrub";
import type { CalDavEvent } from "../../src/calendar/caldav/types";
import { nativeContact } from "./contactFixture";
import { formatZENRODate } from "../../src/calendar/api";

const nativeEvent = (fields: Partial<CalDavEvent> = {}): CalDavEvent => ({
  uid: "e-1",
  calendar_id: "work/team",
  summary: "Standup",
  description: "",
  location: "Room 1",
  start: "20260114T090000Z",
  end: "20260114T093000Z",
  all_day: false,
  recurrence: null,
  attendees: [{ name: "Bob", email: "bob@example.test" }],
  organizer: { name: "Ann", email: "ann@example.test" },
  status: "",
  color: null,
  attachments: [],
  ical_raw: "",
  ...fields,
});

describe("reserved paths", () => {
  it("reads a calendar id holding '/' back unchanged", () => {
    const path = caldavPath("acc-1", "https://dav.test/cal/work/");
    expect(path).toBe("__caldav__/acc-1/https://dav.test/cal/work/");
    expect(parseCaldavPath(path)).toEqual({
      accountId: "acc-1",
      calendarId: "https://dav.test/cal/work/",
    });
    expect(parseCaldavPath("__caldav__/no-slash")).toBeNull();
    expect(parseCaldavPath("Calendar")).toBeNull();
  });

  it("gives a book id that is a URL a URL-safe base64 path without padding", () => {
    const id = "https://dav.test/ann/böök/?x=1~";
    const path = carddavPath("acc-1", id);
    const encoded = path.slice("__carddav__/acc-1/".length);
    expect(encoded).toMatch(/^[A-Za-z0-9_-]+$/);
    expect(encoded).toBe(encId(id));
    const plain = atob(encoded.replace(/-/g, "+").replace(/_/g, "/"));
    expect(new TextDecoder().decode(Uint8Array.from(plain, (c) => c.charCodeAt(0)))).toBe(id);
    expect(parseCarddavPath(path)).toEqual({ accountId: "acc-1", encoded });
    // "??>" and "???" hold base64's "+" and "/" in their plain forms.
    expect(encId("??>")).toBe("Pz8-");
    expect(encId("???")).toBe("Pz8_");
    expect(encId("a")).toBe("YQ");
  });
});

describe("colours", () => {
  it.each([
    ["#112233", "#112233"],
    ["112233", "#112233"],
    ["#112233ff", "#112233"],
    ["#1a2f", "#11aa22ff"],
    ["#abc", "#abc"],
  ])("normalises %s to %s", (given, shown) => expect(normalizeColor(given)).toBe(shown));

  it("takes the user's colour, else the server's, else the default", () => {
    expect(effectiveColor("#ff0000", "#00ff00cc")).toBe("#ff0000");
    expect(effectiveColor(undefined, "#00ff00cc")).toBe("#00ff00");
    expect(effectiveColor(undefined, null)).toBe("#3b82f6");
  });
});

describe("recurrenceToRRule", () => {
  it.each([
    [{ frequency: "WEEKLY", interval: 1, byDay: ["MO", "WE"] }, "FREQ=WEEKLY;BYDAY=MO,WE"],
    [
      {
        frequency: "MONTHLY",
        interval: 2,
        count: 5,
        byDay: ["TU"],
        bySetPos: [-1],
        byMonth: [1, 7],
        byMonthDay: [3],
        wkst: "MO",
      },
      "FREQ=MONTHLY;INTERVAL=2;COUNT=5;BYDAY=TU;BYMONTHDAY=3;BYMONTH=1,7;BYSETPOS=-1;WKST=MO",
    ],
    [{ frequency: "DAILY", until: "20260131T230000" }, "FREQ=DAILY;UNTIL=20260131T230000Z"],
    [{ frequency: "DAILY", until: "20260131T230000Z" }, "FREQ=DAILY;UNTIL=20260131T230000Z"],
    // A date alone stays without "Z": with one the rule would be invalid.
    [{ frequency: "DAILY", until: "20260131" }, "FREQ=DAILY;UNTIL=20260131"],
    ["FREQ=YEARLY;BYHOUR=9", "FREQ=YEARLY;BYHOUR=9"],
    [undefined, null],
  ])("%j gives %j", (rule, text) => expect(recurrenceToRRule(rule)).toBe(text));
});

describe("events", () => {
  const local = (y: number, m: number, d: number, h: number, mi: number) =>
    formatZENRODate(new Date(Date.UTC(y, m - 1, d, h, mi)));

  it("shows a 'Z' time at the local wall-clock time and sends the same instant back", () => {
    const shown = caldavEventToCalendarEvent(
      nativeEvent(),
      "__caldav__/acc-1/work/team",
      "#123456",
    );
    expect(shown).toEqual({
      uid: "e-1",
      summary: "Standup",
      description: "",
      location: "Room 1",
      dtStart: local(2026, 1, 14, 9, 0),
      dtEnd: local(2026, 1, 14, 9, 30),
      allDay: false,
      attendees: [{ email: "bob@example.test", name: "Bob" }],
      organizer: { name: "Ann", contact: "ann@example.test" },
      mailbox: "__caldav__/acc-1/work/team",
      color: "#123456",
    });
    const sent = eventToCaldavPayload(shown, "work/team");
    expect(sent).toEqual({
      uid: "e-1",
      calendar_id: "work/team",
      summary: "Standup",
      description: "",
      location: "Room 1",
      start: "20260114T090000Z",
      end: "20260114T093000Z",
      all_day: false,
      recurrence: null,
      attendees: [{ name: "Bob", email: "bob@example.test" }],
      organizer: { name: "Ann", email: "ann@example.test" },
      status: "",
      ical_raw: "",
    });
  });

  it("keeps date-only texts, reads other times as local, and defaults the end to the start", () => {
    const allDay = caldavEventToCalendarEvent(
      nativeEvent({ start: "20260114", end: "20260115", all_day: true, status: "TENTATIVE" }),
      "p",
      "#000000",
    );
    expect([allDay.dtStart, allDay.dtEnd, allDay.status]).toEqual([
      "20260114",
      "20260115",
      "TENTATIVE",
    ]);
    expect(
      caldavEventToCalendarEvent(nativeEvent({ start: "20260114T090000" }), "p", "").dtStart,
    ).toBe("20260114T090000");
    const sent = eventToCaldavPayload(
      { uid: "", dtStart: "20260114", dtEnd: "", allDay: true },
      "cal",
    );
    expect([sent.start, sent.end, sent.organizer, sent.attendees]).toEqual([
      "20260114",
      "20260114",
      null,
      [],
    ]);
    expect("attachments" in sent).toBe(false);
  });

  it("takes the event's own colour and its attachments", () => {
    const attachment = {
      filename: "a.pdf",
      mime_type: "application/pdf",
      url: "u",
      inline_base64: "",
      size: 3,
    };
    const shown = caldavEventToCalendarEvent(
      nativeEvent({ color: "#aabbccdd", attachments: [attachment] }),
      "p",
      "#123456",
    );
    expect([shown.color, shown.caldavAttachments]).toEqual(["#aabbcc", [attachment]]);
    expect(eventToCaldavPayload(shown, "c").attachments).toEqual([attachment]);
    expect(
      eventToCaldavPayload(
        {
          uid: "x",
          dtStart: "20260114",
          dtEnd: "20260114",
          allDay: true,
          attachments: [{ name: "n", type: "text/plain", size: 1, subType: "", partId: "1" }],
        },
        "c",
      ).attachments,
    ).toEqual([{ filename: "n", mime_type: "text/plain", url: "", inline_base64: "", size: 1 }]);
  });

  it("keeps a series' rule: its own, an occurrence's RRULE line, none for a lone instance", () => {
    const own = nativeEvent({ recurrence: "FREQ=WEEKLY;BYDAY=WE" });
    const occurrence = nativeEvent({
      ical_raw:
        "BEGIN:VEVENT\r\nUID:e-1\r\nDTSTART:20260107T090000Z\r\nRRULE:FREQ=WEEKLY;\r\n BYDAY=WE;COUNT=6\r\nEND:VEVENT",
    });
    const instance = nativeEvent({
      ical_raw: "BEGIN:VEVENT\r\nUID:e-1\r\nRECURRENCE-ID:20260114T090000Z\r\nEND:VEVENT",
    });
    const rules = [own, occurrence, instance].map(
      (e) => eventToCaldavPayload(caldavEventToCalendarEvent(e, "p", ""), "c").recurrence,
    );
    expect(rules).toEqual(["FREQ=WEEKLY;BYDAY=WE", "FREQ=WEEKLY;COUNT=6;BYDAY=WE", null]);
  });
});

describe("contacts", () => {
  it("maps a native contact with every shown field", () => {
    const item = carddavContactToItem(
      nativeContact({
        first_name: "Ann",
        last_name: "Lee",
        middle_name: "M",
        emails: [
          { label: "work", value: "ann@work.test" },
          { label: "home", value: "ann@home.test" },
        ],
        phones: [{ label: "cell", value: "+1 555" }],
        urls: [{ label: "", value: "https://ann.test" }],
        impps: [{ label: "xmpp", value: "ann@chat.test" }],
        addresses: [
          {
            label: "home",
            street: "1 Main St",
            city: "Town",
            region: "",
            postal_code: "12345",
            country: "NL",
          },
        ],
        x509_base64: "MIIB",
        birthday: "19840229",
        photo: "data:image/png;base64,AA==",
      }),
    );
    expect(item).toMatchObject({
      uid: "c-1",
      name: "Ann Lee",
      middleName: "M",
      email: "ann@work.test",
      emails: ["ann@work.test", "ann@home.test"],
      phone: "+1 555",
      website: "https://ann.test",
      websites: ["https://ann.test"],
      imppAddresses: [{ type: "xmpp", value: "ann@chat.test" }],
      hasCertificate: true,
      birthday: "19840229",
      photo: "data:image/png;base64,AA==",
      addressFormatted: "1 Main St, Town, 12345, NL",
      address: {
        type: "home",
        street: "1 Main St",
        city: "Town",
        state: "",
        postalCode: "12345",
        country: "NL",
      },
    });
  });

  it.each([
    [{ full_name: "Dr. Ann" }, "Dr. Ann"],
    [{ first_name: "", last_name: "Lee" }, "Lee"],
    [{ emails: [{ label: "work", value: "x@y.test" }] }, "x@y.test"],
    [{}, "c-1"],
  ])("names %j %j", (fields, name) =>
    expect(carddavContactToItem(nativeContact(fields)).name).toBe(name),
  );

  it("sends the editor's fields with labels and empty texts for what is missing", () => {
    const payload = contactToCarddavPayload(
      {
        firstName: "Ann",
        lastName: "Lee",
        emails: ["ann@work.test", { type: "home", value: "ann@home.test" }],
        phones: [{ value: "+1 555" }],
        addresses: [{ type: "home", street: "1 Main St", zip: "12345" }],
        birthday: "",
      },
      "book",
    );
    expect(payload).toEqual({
      uid: "",
      addressbook_id: "book",
      full_name: "Ann Lee",
      first_name: "Ann",
      last_name: "Lee",
      emails: [
        { label: "work", value: "ann@work.test" },
        { label: "home", value: "ann@home.test" },
      ],
      phones: [{ label: "work", value: "+1 555" }],
      addresses: [
        {
          label: "home",
          street: "1 Main St",
          city: "",
          region: "",
          postal_code: "12345",
          country: "",
        },
      ],
      organization: "",
      title: "",
      notes: "",
      birthday: null,
      vcard_raw: "",
    });
  });

  it("keeps what the editor does not show on an update", () => {
    const read = nativeContact({
      full_name: "Ann Lee",
      nickname: "Annie",
      middle_name: "M",
      photo: "data:image/png;base64,AA==",
      urls: [{ label: "", value: "https://ann.test" }],
      categories: ["friends"],
      notes: "old",
    });
    const merged = mergeContactChange(
      read,
      contactToCarddavPayload({ displayName: "Ann L.", notes: "new" }, "book", "c-1"),
    );
    expect(merged).toMatchObject({
      uid: "c-1",
      full_name: "Ann L.",
      notes: "new",
      nickname: "Annie",
      middle_name: "M",
      photo: "data:image/png;base64,AA==",
      urls: [{ label: "", value: "https://ann.test" }],
      categories: ["friends"],
    });
  });
});

describe("legacy calendar selections", () => {
  it("drops external calendars and non-texts, leaving other keys and unreadable values alone", () => {
    const store = new Map<string, string>([
      [
        "norva-calendar-prefs",
        JSON.stringify({ selectedCalendars: ["Calendar", "__caldav__/a/b", 7], view: "week" }),
      ],
      ["norva-calendar-selected", JSON.stringify({ selectedCalendars: ["Calendar"] })],
      ["calendar-prefs", "{not json"],
      ["norvaCalendarPrefs", JSON.stringify({ selectedCalendars: ["__caldav__/x/y"] })],
      ["other", JSON.stringify({ selectedCalendars: ["__caldav__/a/b"] })],
    ]);
    const writes: string[] = [];
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => {
        writes.push(k);
        store.set(k, v);
      },
    } as unknown as Storage;
    scrubLegacyCalendarKeys(storage);
    expect(writes).toEqual(["norva-calendar-prefs", "norvaCalendarPrefs"]);
    expect(JSON.parse(store.get("norva-calendar-prefs")!)).toEqual({
      selectedCalendars: ["Calendar"],
      view: "week",
    });
    expect(JSON.parse(store.get("norvaCalendarPrefs")!)).toEqual({ selectedCalendars: [] });
    expect(store.get("calendar-prefs")).toBe("{not json");
  });
});
