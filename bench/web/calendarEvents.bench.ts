import { bench, describe } from "vitest";
import { parseCalendarEvent } from "../../web/src/calendar/api";
import { _ZENROClient } from "../../web/src/core/client";

console.log = () => {}; // the client's per-request log lines would dominate

const EVENTS = 5000;
const at = (i: number, hour: number) =>
  `202601${String(1 + (i % 28)).padStart(2, "0")}T${String(hour).padStart(2, "0")}${String(i % 60).padStart(2, "0")}00`;

/** One findEvents reply of the test server's shape. */
function reply() {
  const parts = ['<ZENRO><events id="req_1">'];
  for (let i = 0; i < EVENTS; i++) {
    parts.push(
      `<event UID="${i + 1}" itemUID="ev-${i}@example.test" sequence="${i % 4}" ` +
        `timeFrom="${at(i, 8 + (i % 9))}" timeTill="${at(i, 9 + (i % 9))}" busystatus="busy" ` +
        `status="CONFIRMED"${i % 5 ? "" : ' recurrence="yes"'}>` +
        `<summary>Meeting ${i} &amp; notes</summary><location>Room ${i % 40}</location></event>`,
    );
  }
  parts.push('</events><response id="req_1"/></ZENRO>');
  return parts.join("");
}

const client = new _ZENROClient({ baseUrl: "http://127.0.0.1:9" });
const text = reply();
const toRecords = (data: ReturnType<_ZENROClient["parseResponse"]>["data"]) =>
  data.flatMap((el) => el._children ?? []).map((el) => parseCalendarEvent(el, "Calendar-CM-1"));
const elements = client.parseResponse(text, "req_1").data;

describe("server calendar events in Node (jsdom)", () => {
  bench(
    `records of ${EVENTS.toLocaleString("en")} event elements`,
    () => {
      toRecords(elements);
    },
    { iterations: 10, warmupIterations: 2 },
  );

  bench(
    `reply text of ${EVENTS.toLocaleString("en")} events to records`,
    () => {
      toRecords(client.parseResponse(text, "req_1").data);
    },
    { iterations: 5, warmupIterations: 1 },
  );
});
