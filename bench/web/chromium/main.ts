// Runs the workloads on the page's main thread and leaves the timings on the
// window for the runner to collect.
import { timeRounds as time } from "../pageTiming";
import { applyBusyPoll, benchClient, bigReply, busyPollReply, parseBigReply } from "../workloads";

console.log = () => {};
const { client } = benchClient();
const reply = bigReply();
const poll = busyPollReply();

window.__benchResult = {
  "split a 5 MB reply of 10,000 elements": time(() => parseBigReply(client, reply)),
  "decode and dispatch 20,000 long-poll events": time(() => applyBusyPoll(client, poll)),
};
