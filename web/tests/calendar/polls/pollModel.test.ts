import { describe, expect, it, vi } from "vitest";
import {
  addParticipant,
  addSlot,
  computeEndTime,
  createEmptyPoll,
  findBestSlot,
  generateAccessPwd,
  generateResolveCode,
  getSlotSummary,
  newPollId,
  newSlotId,
  setVote,
  type Vote,
} from "../../../src/calendar/polls";

/** A poll with slots a, b, c and the given participants' votes (m = mandatory, o = optional). */
function pollWith(people: Array<[string, "m" | "o", Partial<Record<string, Vote>>]>) {
  const poll = createEmptyPoll("org@example.com", "Org");
  poll.participants = [];
  poll.slots = ["a", "b", "c"].map((id) => ({
    id,
    date: "2026-03-01",
    time: "09:00",
    endTime: "",
  }));
  for (const [email, type, votes] of people) {
    const p = addParticipant(poll, email, "", type === "m" ? "mandatory" : "optional", true);
    Object.assign(p.votes, votes);
  }
  return poll;
}

describe("best slot", () => {
  it.each([
    [
      "the earlier slot wins a tie",
      [["m1", "m", { a: "available", b: "preferred", c: "preferred" }]],
      "b",
    ],
    [
      "a mandatory 'unavailable' rules a slot out whatever its score",
      [
        ["m1", "m", { a: "preferred", b: "available" }],
        ["m2", "m", { a: "unavailable", b: "available" }],
        ["o1", "o", { a: "preferred" }],
        ["o2", "o", { a: "preferred" }],
      ],
      "b",
    ],
    [
      "a mandatory participant who has not voted rules a slot out",
      [
        ["m1", "m", { a: "preferred", b: "available" }],
        ["m2", "m", { b: "available" }],
      ],
      "b",
    ],
    [
      "with the organizer available everywhere, optional preferred votes decide",
      [
        ["org", "m", { a: "available", b: "available", c: "available" }],
        ["o1", "o", { a: "available", c: "preferred" }],
        ["o2", "o", { b: "preferred", c: "preferred" }],
        ["o3", "o", { a: "unavailable", b: "available" }],
      ],
      "c",
    ],
    ["no slot every mandatory participant can attend", [["m1", "m", { a: "unavailable" }]], null],
  ] as const)("%s", (_name, people, best) => {
    expect(findBestSlot(pollWith(people as never))).toBe(best);
  });

  it("answers null without slots", () => {
    expect(findBestSlot(createEmptyPoll("o@x", "O"))).toBeNull();
  });
});

describe("times and ids", () => {
  it.each([
    ["09:00", 60, "10:00"],
    ["23:30", 60, "00:30"],
    ["22:45", 240, "02:45"],
    ["00:00", 1440, "00:00"],
    ["07:15", 15, "07:30"],
  ])("%s + %i min ends at %s", (start, minutes, end) => {
    expect(computeEndTime(start, minutes)).toBe(end);
  });

  it("gives slots their end time from the poll's duration and ids in their forms", () => {
    const poll = createEmptyPoll("ann@example.com", "Ann");
    poll.duration = 90;
    const slot = addSlot(poll, "2026-03-02", "23:00");
    expect(slot).toMatchObject({ date: "2026-03-02", time: "23:00", endTime: "00:30" });
    expect(slot.id).toMatch(/^s-[0-9a-z]+-[0-9a-z]{4}$/);
    expect(poll.id).toMatch(/^poll-[0-9a-z]+-[0-9a-z]{6}$/);
    expect(Math.abs(parseInt(newPollId().split("-")[1], 36) - Date.now())).toBeLessThan(60000);
    expect(newSlotId()).not.toBe(newSlotId());
  });

  it("starts a draft with the organizer as first, mandatory, internal participant", () => {
    const poll = createEmptyPoll("ann@example.com", "Ann");
    expect(poll).toMatchObject({ status: "draft", duration: 60, resolvedSlotId: null });
    expect(poll.organizerTz).toBe(poll.inviteeTz);
    expect(poll.participants).toEqual([
      expect.objectContaining({ email: "ann@example.com", type: "mandatory", internal: true }),
    ]);
  });
});

describe("participants and votes", () => {
  it("returns the existing entry for a known address in any case", () => {
    const poll = createEmptyPoll("ann@example.com", "Ann");
    const bob = addParticipant(poll, "bob@example.com", "", "optional", false);
    expect(bob.name).toBe("bob");
    expect(addParticipant(poll, "BOB@Example.com", "Robert", "mandatory", true)).toBe(bob);
    expect(poll.participants).toHaveLength(2);
    expect(bob).toMatchObject({ name: "bob", type: "optional" });
  });

  it("sets votes by address without case and counts them per slot", () => {
    const poll = pollWith([
      ["a@x", "m", {}],
      ["b@x", "o", {}],
      ["c@x", "o", {}],
    ]);
    setVote(poll, "A@X", "a", "preferred");
    setVote(poll, "b@x", "a", "unavailable");
    setVote(poll, "nobody@x", "a", "available");
    expect(getSlotSummary(poll, "a")).toEqual({
      preferred: 1,
      available: 0,
      unavailable: 1,
      pending: 1,
    });
    expect(getSlotSummary(poll, "b")).toEqual({
      preferred: 0,
      available: 0,
      unavailable: 0,
      pending: 3,
    });
  });
});

describe("codes", () => {
  it("draws access and resolve codes from their alphabets", () => {
    for (let i = 0; i < 50; i++) {
      expect(generateAccessPwd()).toMatch(/^[A-Za-z0-9]{12}$/);
      expect(generateResolveCode()).toMatch(
        /^[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{4}-[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{4}$/,
      );
    }
  });

  it("does not depend on Math.random", () => {
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    const codes = new Set(Array.from({ length: 20 }, generateAccessPwd));
    const resolve = new Set(Array.from({ length: 20 }, generateResolveCode));
    vi.restoreAllMocks();
    expect(codes.size).toBe(20);
    expect(resolve.size).toBe(20);
  });

  it("uses every character of the alphabet", () => {
    const seen = new Set(Array.from({ length: 400 }, generateAccessPwd).join(""));
    expect(seen.size).toBe(62);
  });
});
