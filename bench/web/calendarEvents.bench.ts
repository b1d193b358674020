import { afterAll, bench, describe } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { findEvents, parseCalendarEvent } from "../../web/src/calendar/api";
import { initZENROClient } from "../../web/src/core/client";
import { elementChildren, elementToObject, parseXml } from "../../web/src/core/xml";

console.log = () => {}; // the client's per-request log lines would dominate

const EVENTS = 5000;
const MONTH = { timeFrom: "20260101T000000", timeTill: "20260201T000000" };
const at = (i: number, hour: number) =>
  `202601${String(1 + (i % 28)).padStart(2, "0")}T${String(hour).padStart(2, "0")}${String(i % 60).padStart(2, "0")}00`;

/** The event elements of one findEvents reply, as the client core hands them on. */
function eventElements() {
  const parts = ['<ZENRO><events id="req_1">'];
  for (let i = 0; i < EVENTS; i++) {
    parts.push(
      `<event UID="${i + 1}" itemUID="ev-${i}@example.test" sequence="${i % 4}" ` +
        `timeFrom="${at(i, 8 + (i % 9))}" timeTill="${at(i, 9 + (i % 9))}" busystatus="busy" ` +
        `status="CONFIRMED"${i % 5 ? "" : ' recurrence="yes"'}>` +
        `<summary>Meeting ${i} &amp; notes</summary><location>Room ${i % 40}</location></event>`,
    );
  }
  parts.push("</events></ZENRO>");
  const [events] = elementChildren(parseXml(parts.join("")).documentElement).map(elementToObject);
  return events._children ?? [];
}

const server = await startZenroServer();
server.mail.load("ann", { folders: [{ path: "Calendar", class: "IPF.Appointment" }] });
for (let i = 0; i < EVENTS; i++) {
  server.calendar.addEvent("ann", "Calendar", {
    vevent:
      `<vevent><uid>ev-${i}@example.test</uid><summary>Meeting ${i} &amp; notes</summary>` +
      `<location>Room ${i % 40}</location><dtstart>${at(i, 8 + (i % 9))}</dtstart>` +
      `<dtend>${at(i, 9 + (i % 9))}</dtend><busystatus>BUSY</busystatus></vevent>`,
  });
}
localStorage.setItem("norva-offline-prefs-last", "{}");
const client = initZENROClient({ baseUrl: server.url });
await client.login("ann", "ann-pass");
await findEvents("Calendar", MONTH);
afterAll(async () => {
  client.intentionalLogout = true;
  await client.logout();
  await server.close();
});

const elements = eventElements();

describe("server calendar events in Node (jsdom)", () => {
  bench(
    `records of ${EVENTS.toLocaleString("en")} event elements`,
    () => {
      for (const el of elements) parseCalendarEvent(el, "Calendar-CM-1");
    },
    { iterations: 10, warmupIterations: 2 },
  );

  bench(
    `findEvents answered with ${EVENTS.toLocaleString("en")} events (round trip)`,
    async () => {
      await findEvents("Calendar", MONTH);
    },
    { iterations: 5, warmupIterations: 1 },
  );
});
