// Runs the workloads on the page's main thread and leaves the timings on the
// window for the runner to collect.
import { applyBusyPoll, benchClient, bigReply, busyPollReply, parseBigReply } from "../workloads";

declare global {
  interface Window {
    __benchResult?: Record<string, number[]>;
  }
}

console.log = () => {};
const { client } = benchClient();
const reply = bigReply();
const poll = busyPollReply();

function time(run: () => void, rounds = 5): number[] {
  run(); // warm-up
  const out: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    out.push(performance.now() - start);
  }
  return out;
}

window.__benchResult = {
  "split a 5 MB reply of 10,000 elements": time(() => parseBigReply(client, reply)),
  "decode and dispatch 20,000 long-poll events": time(() => applyBusyPoll(client, poll)),
};
