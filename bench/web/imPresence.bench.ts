import { bench, describe } from "vitest";
import { createRoster } from "../../web/src/chat/roster";
import type { ZENROElement } from "../../web/src/core/xml";

// The burst a busy server sends after a reconnect: 10,000 `presence` elements
// for a roster of 2,000 buddies, then the sorted online and offline lists.
const BUDDIES = 2000;
const ELEMENTS = 10000;
const WORDS = ["online", "away", "busy", "dnd", "xa", "mobile", "on-phone", "in-meeting"];

const roster = Array.from({ length: BUDDIES }, (_, i) => ({
  jid: `user${i}@example.test`,
  name: `User ${String(i).padStart(4, "0")}`,
  groups: ["Team"],
  subscription: "both",
}));

const burst: ZENROElement[] = Array.from({ length: ELEMENTS }, (_, i) => {
  const from = `user${(i * 7919) % BUDDIES}@example.test/desk`;
  if (i % 5 === 0) return { _tagName: "presence", from, type: "unavailable" };
  return {
    _tagName: "presence",
    from,
    _children: [
      { _tagName: "presence", _text: WORDS[i % WORDS.length] },
      { _tagName: "status", _text: `Status ${i}` },
    ],
  };
});

describe("presence burst after a reconnect", () => {
  bench(
    "10,000 presence elements on 2,000 buddies, lists sorted",
    () => {
      const state = createRoster();
      state.setRoster(roster);
      for (const el of burst) state.applyPresence(el);
      if (state.onlineBuddies.value.length + state.offlineBuddies.value.length !== BUDDIES)
        throw new Error("buddies lost");
    },
    { iterations: 10, warmupIterations: 2 },
  );
});
