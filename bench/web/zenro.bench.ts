import { bench, describe } from "vitest";
import { applyBusyPoll, benchClient, bigReply, busyPollReply, parseBigReply } from "./workloads";

console.log = () => {}; // the client's per-request log lines would dominate

const { client } = benchClient();
const reply = bigReply();
const poll = busyPollReply();

describe(`client core in Node (jsdom), reply ${(reply.length / 1e6).toFixed(1)} MB`, () => {
  bench(
    "split a 5 MB reply of 10,000 elements",
    () => {
      parseBigReply(client, reply);
    },
    { iterations: 5, warmupIterations: 1 },
  );

  bench(
    "decode and dispatch 20,000 long-poll events",
    () => {
      applyBusyPoll(client, poll);
    },
    { iterations: 5, warmupIterations: 1 },
  );
});
