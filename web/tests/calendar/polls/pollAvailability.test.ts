import { beforeEach, describe, expect, it } from "vitest";
import { nextTick, defineComponent, h } from "vue";
import { mount } from "@vue/test-utils";
import {
  isFreeBusyIncluded,
  loadFreeBusy,
  loadOwnAvailability,
  parseAvailabilityTime,
  toggleFreeBusy,
  useFeedbackLiveUpdates,
} from "../../../src/calendar/polls";
import { dispatchNotify } from "../../../src/core/notifyHub";
import { useEngine } from "../../helpers/engineFiles";
import { sentItems, signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

beforeEach(async () => {
  await signInMail(server());
});

const MARCH = [new Date(2026, 2, 1), new Date(2026, 2, 31)] as const;
const local = (...parts: number[]) => new Date(2026, 2, ...(parts as [number])).getTime();

describe("time forms", () => {
  it.each([
    ["20260305", local(5)],
    ["2026-03-05", local(5)],
    ["20260305T1030", local(5, 10, 30)],
    ["20260305T103015", local(5, 10, 30, 15)],
    ["2026-03-05T10:30:15", local(5, 10, 30, 15)],
    ["20260305T103015Z", Date.UTC(2026, 2, 5, 10, 30, 15)],
    ["2026-03-05T10:30Z", Date.UTC(2026, 2, 5, 10, 30)],
    ["2026-03-05T10:30:15.000+01:00", Date.UTC(2026, 2, 5, 9, 30, 15)],
  ])("%s", (text, expected) => {
    expect(parseAvailabilityTime(text)).toBe(expected);
  });
});

describe("own availability", () => {
  it("reads stored events, opening the calendar by its path and asking once more", async () => {
    server().calendar.addEvent("ann", "Calendar", {
      vevent:
        "<vevent><uid>m1</uid><summary>Standup</summary><dtstart>20260310T090000</dtstart>" +
        "<dtend>20260310T093000</dtend></vevent>",
    });
    const { busy } = await loadOwnAvailability(["Calendar"], ...MARCH);
    expect(busy).toContainEqual({
      start: local(10, 9),
      end: local(10, 9, 30),
      tentative: false,
      title: "Standup",
    });
    expect(sentItems(server()).map((i) => [i.tag, i.attrs.calendar])).toEqual([
      ["findEvents", "Calendar"],
      ["calendarOpen", "Calendar"],
      ["findEvents", "Calendar"],
    ]);
    expect(sentItems(server(), "findEvents")[0].attrs).toMatchObject({
      timeFrom: "20260301T000000",
      timeTill: "20260331T000000",
    });
  });

  it("skips a calendar that stays closed or fails, keeping the others", async () => {
    server().switches.calendarNotOpened = { findEvents: 2 };
    server().calendar.addEvent("ann", "Calendar", {
      vevent: "<vevent><uid>m2</uid><dtstart>20260311T090000</dtstart></vevent>",
    });
    const result = await loadOwnAvailability(["Calendar", "Nowhere", "Calendar"], ...MARCH);
    expect(result.busy.map((b) => b.title)).toEqual(["(No title)"]);
    expect(sentItems(server(), "calendarOpen")).toHaveLength(2);
  });

  it("turns the event forms into busy intervals and all-day entries, once each", async () => {
    const events =
      '<event itemUID="trip" dateFrom="20260305" duration="172800" busystatus="oof"><summary>Trip</summary></event>' +
      '<event itemUID="holiday" dateFrom="2026-03-09" busystatus="TENTATIVE" summary="Maybe off"/>' +
      '<event itemUID="talk" timeFrom="20260305T100000Z" timeTill="20260305T110000Z" busystatus="tentative" summary="Talk"/>' +
      '<event itemUID="free" timeFrom="20260305T120000" duration="3600" busystatus="FREE"/>' +
      '<event itemUID="blip" timeFrom="2026-03-05T13:00"/>' +
      '<event itemUID="long" timeFrom="20260306T080000" duration="7200"/>';
    server().handlers.findEvents = ({ id }) =>
      // The same occurrences again, nested deeper, as a recurring series may list them.
      `<events id="${id}">${events}<group>${events}</group></events>`;
    const { busy, allDay } = await loadOwnAvailability(["Calendar"], ...MARCH);
    expect(allDay).toEqual([
      { date: "2026-03-05", title: "Trip", busy: true },
      { date: "2026-03-06", title: "Trip", busy: true },
      { date: "2026-03-09", title: "Maybe off", busy: false },
    ]);
    expect(busy).toEqual([
      {
        start: Date.UTC(2026, 2, 5, 10),
        end: Date.UTC(2026, 2, 5, 11),
        tentative: true,
        title: "Talk",
      },
      { start: local(5, 13), end: local(5, 13, 1), tentative: false, title: "(No title)" },
      { start: local(6, 8), end: local(6, 10), tentative: false, title: "(No title)" },
    ]);
  });
});

describe("other users' free/busy", () => {
  beforeEach(() => {
    server().calendar.addEvent("bob", "Calendar", {
      vevent:
        "<vevent><uid>b1</uid><dtstart>20260312T140000</dtstart><dtend>20260312T150000</dtend></vevent>",
    });
  });

  it.each(["freeBusyData", "vfreebusy"] as const)("reads intervals inside %s", async (wrap) => {
    server().switches.freeBusyWrap = wrap;
    expect(await loadFreeBusy("bob@example.com", ...MARCH)).toEqual([
      { start: local(12, 14), end: local(12, 15), tentative: false, title: "" },
    ]);
    expect(sentItems(server(), "freeBusyRead")[0].attrs.userName).toBe("bob@example.com");
  });

  it("answers null without a free/busy element, for unknown users and on errors", async () => {
    expect(await loadFreeBusy("bob", ...MARCH)).toBeNull();
    server().switches.freeBusyWrap = "vfreebusy";
    expect(await loadFreeBusy("nobody", ...MARCH)).toBeNull();
  });

  it("skips free, empty and unreadable intervals and marks tentative ones", async () => {
    server().handlers.freeBusyRead = ({ id }) =>
      `<freeBusyData id="${id}"><vfreebusy>` +
      '<freebusy fbtype="FREE" dtstart="20260312T080000" dtend="20260312T090000"/>' +
      '<freebusy FBTYPE="BUSY-TENTATIVE" dtStart="20260312T090000Z" dtEnd="20260312T100000Z"/>' +
      '<freebusy dtstart="20260312T100000" dtend="20260312T100000"/>' +
      '<freebusy dtstart="soon" dtend="later"/>' +
      '<freebusy dtstart="20260312T110000"/>' +
      '<freebusy dtstart="20260312T120000" dtend="20260312T123000"/>' +
      "</vfreebusy></freeBusyData>";
    expect(await loadFreeBusy("bob", ...MARCH)).toEqual([
      {
        start: Date.UTC(2026, 2, 12, 9),
        end: Date.UTC(2026, 2, 12, 10),
        tentative: true,
        title: "",
      },
      { start: local(12, 12), end: local(12, 12, 30), tentative: false, title: "" },
    ]);
  });
});

describe("calendars counted as busy", () => {
  const all = ["Calendar", "Calendar/Work", "__caldav__/acc/home"];

  it("counts every calendar until the user chooses, then the chosen ones", () => {
    expect(all.map((p) => isFreeBusyIncluded(p, all))).toEqual([true, true, true]);
    toggleFreeBusy("Calendar/Work", all);
    expect(JSON.parse(localStorage.getItem("norva-freebusy-calendars")!)).toEqual([
      "Calendar",
      "__caldav__/acc/home",
    ]);
    expect(all.map((p) => isFreeBusyIncluded(p, all))).toEqual([true, false, true]);
    toggleFreeBusy("Calendar/Work", all);
    expect(isFreeBusyIncluded("Calendar/Work", all)).toBe(true);
  });

  it("treats an unreadable choice as none made", () => {
    localStorage.setItem("norva-freebusy-calendars", "{oops");
    expect(isFreeBusyIncluded("Calendar", all)).toBe(true);
  });
});

describe("feedback live updates", () => {
  it("calls back for the named kinds only, until unmounted", async () => {
    const seen: unknown[] = [];
    const wrapper = mount(
      defineComponent({
        setup() {
          useFeedbackLiveUpdates((detail) => seen.push(detail), { kinds: ["feedbackChanged"] });
          return () => h("div");
        },
      }),
    );
    dispatchNotify("feedbackChanged", { kind: "poll" });
    dispatchNotify("mailChanged", {});
    window.dispatchEvent(new CustomEvent("norva-notify"));
    wrapper.unmount();
    await nextTick();
    dispatchNotify("feedbackChanged", {});
    expect(seen).toEqual([{ kind: "feedbackChanged", payload: { kind: "poll" } }]);
  });
});
