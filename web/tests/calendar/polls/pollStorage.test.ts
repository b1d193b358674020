import { beforeEach, describe, expect, it } from "vitest";
import { runCleanups } from "../../../src/core/cleanup";
import {
  addParticipant,
  addSlot,
  createEmptyPoll,
  deletePoll,
  listPolls,
  listReceivedPollRefs,
  loadPoll,
  removeReceivedPollRef,
  saveReceivedPollRef,
  savePoll,
  type SchedulingPoll,
} from "../../../src/calendar/polls";
import { sentItems, sentOps, signInMail } from "../../helpers/mailSession";
import { useEngine } from "../../helpers/engineFiles";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

beforeEach(async () => {
  await runCleanups();
  await signInMail(server());
});

const fileOf = (id: string, dir = "private/norva-polls") =>
  server().files.node("ann", `/${dir}/${id}.json`);
const storedPoll = (id: string) => JSON.parse(fileOf(id)!.bytes.toString("utf8")) as SchedulingPoll;
/** Writes a poll file as the gateway would have left it. */
const storeAs = (poll: SchedulingPoll) =>
  server().files.put(
    "ann",
    `/private/norva-polls/${poll.id}.json`,
    Buffer.from(JSON.stringify(poll)),
  );

function samplePoll(): SchedulingPoll {
  const poll = createEmptyPoll("ann@example.com", "Ann");
  poll.title = "Réunion d'équipe – 会議 🗓";
  addSlot(poll, "2026-03-02", "09:00");
  addSlot(poll, "2026-03-03", "14:00");
  addParticipant(poll, "bob@example.com", "Bob", "mandatory", true);
  return poll;
}

describe("saving polls", () => {
  it("creates the directory once, makes a resolve code and stores base64 of UTF-8 JSON", async () => {
    sessionStorage.setItem("norva-wopi-u", "ann");
    const poll = samplePoll();
    await savePoll(poll);
    await savePoll(poll);
    expect(sentOps(server()).filter((op) => op === "fileDirCreate")).toHaveLength(1);
    expect(localStorage.getItem("norva-ensure-dir:ann:private/norva-polls")).toBe("1");
    expect(poll.resolveCode).toMatch(/^[A-Z2-9]{4}-[A-Z2-9]{4}$/);
    const write = sentItems(server(), "fileWrite")[0];
    expect(write.attrs).toMatchObject({
      fileName: `private/norva-polls/${poll.id}.json`,
      type: "binary",
    });
    const base64 = write.children.find((c) => c.tag === "base64")!.text;
    expect(
      (JSON.parse(Buffer.from(base64, "base64").toString("utf8")) as SchedulingPoll).title,
    ).toBe(poll.title);
    expect(await loadPoll(poll.id)).toEqual(JSON.parse(JSON.stringify(poll)));
    // A draft has no gateway access yet.
    expect(sentOps(server())).not.toContain("fileAttrWrite");
  });

  it("gives a sent poll the gateway's access code", async () => {
    const poll = samplePoll();
    poll.status = "open";
    poll.accessPwd = "Ab3Cd4Ef5Gh6";
    await savePoll(poll);
    expect(fileOf(poll.id)!.accessPwd).toBe("Ab3Cd4Ef5Gh6");
  });

  it("keeps the stored votes, guests who joined by link and a later delegate resolution", async () => {
    const poll = samplePoll();
    const [s1, s2] = poll.slots;
    poll.status = "open";
    poll.resolvedSlotId = s1.id;
    poll.resolvedAt = "2026-03-01T08:00:00.000Z";
    const stored = structuredClone(poll);
    stored.participants[0].votes = { [s1.id]: "unavailable" }; // the organizer's own stay local
    stored.participants[1].votes = { [s2.id]: "preferred" };
    stored.participants[1].responded = true;
    stored.participants.push({
      email: "guest@elsewhere.org",
      name: "Guest",
      type: "optional",
      internal: false,
      votes: { [s2.id]: "available" },
      responded: true,
      selfInvited: true,
      joinedAt: "2026-03-01T09:00:00.000Z",
    });
    Object.assign(stored, {
      status: "resolved",
      resolvedSlotId: s2.id,
      resolvedBy: { name: "Bob", email: "bob@example.com" },
      resolvedAt: "2026-03-01T10:00:00.000Z",
    });
    storeAs(stored);
    poll.participants[0].votes = { [s1.id]: "preferred" };
    poll.participants[1].email = "BOB@example.com";

    await savePoll(poll);
    const written = storedPoll(poll.id);
    expect(written).toMatchObject({
      status: "resolved",
      resolvedSlotId: s2.id,
      resolvedBy: { name: "Bob", email: "bob@example.com" },
    });
    expect(written.participants.map((p) => [p.email, p.votes, p.responded])).toEqual([
      ["ann@example.com", { [s1.id]: "preferred" }, false],
      ["BOB@example.com", { [s2.id]: "preferred" }, true],
      ["guest@elsewhere.org", { [s2.id]: "available" }, true],
    ]);
  });

  it("keeps the local resolution when it is the later one", async () => {
    const poll = samplePoll();
    poll.status = "resolved";
    poll.resolvedSlotId = poll.slots[0].id;
    poll.resolvedAt = "2026-03-02T00:00:00.000Z";
    storeAs({
      ...structuredClone(poll),
      resolvedSlotId: poll.slots[1].id,
      resolvedAt: "2026-03-01T00:00:00.000Z",
    });
    await savePoll(poll);
    expect(storedPoll(poll.id).resolvedSlotId).toBe(poll.slots[0].id);
  });

  it("writes the local poll when the stored copy cannot be read, and surfaces write errors", async () => {
    const poll = samplePoll();
    server().files.put("ann", `/private/norva-polls/${poll.id}.json`, Buffer.from("{broken"));
    await savePoll(poll);
    expect(storedPoll(poll.id).title).toBe(poll.title);

    server().switches.fileFailures = { fileWrite: [`/private/norva-polls/${poll.id}.json`] };
    await expect(savePoll(poll)).rejects.toThrow();
  });

  it("forgets the created directories at logout", async () => {
    sessionStorage.setItem("norva-wopi-u", "ann");
    await savePoll(samplePoll());
    await runCleanups();
    expect(localStorage.getItem("norva-ensure-dir:ann:private/norva-polls")).toBeNull();
    await signInMail(server());
    await savePoll(samplePoll());
    expect(sentOps(server())).toContain("fileDirCreate");
  });
});

describe("reading and removing polls", () => {
  it("lists the stored polls, skipping files that are not polls", async () => {
    const [a, b] = [samplePoll(), samplePoll()];
    await savePoll(a);
    await savePoll(b);
    server().files.put("ann", "/private/norva-polls/notes.txt", Buffer.from("x"));
    server().files.put("ann", "/private/norva-polls/broken.json", Buffer.from("{"));
    expect((await listPolls()).map((p) => p.id).sort()).toEqual([a.id, b.id].sort());
    await deletePoll(a.id);
    expect((await listPolls()).map((p) => p.id)).toEqual([b.id]);
  });

  it("answers empty, null and nothing when the storage refuses", async () => {
    expect(await listPolls()).toEqual([]);
    expect(await loadPoll("poll-missing")).toBeNull();
    await expect(deletePoll("poll-missing")).resolves.toBeUndefined();
  });

  it("writes, reads and removes received references", async () => {
    await saveReceivedPollRef({
      organizer: "bob",
      id: "poll-r1",
      accessPwd: "k",
      email: "ann@example.com",
    });
    const refs = await listReceivedPollRefs();
    expect(refs).toEqual([
      expect.objectContaining({
        organizer: "bob",
        id: "poll-r1",
        accessPwd: "k",
        email: "ann@example.com",
      }),
    ]);
    expect(Number.isNaN(Date.parse(refs[0].savedAt))).toBe(false);
    await removeReceivedPollRef("poll-r1");
    expect(fileOf("poll-r1", "private/norva-polls-received")).toBeUndefined();
  });

  it.each(["", "../x", "a/b", "a\\b", "..", "poll-\n1", "poll\u0000"])(
    "refuses the id %j before any file request",
    async (id) => {
      const poll = { ...samplePoll(), id };
      await expect(savePoll(poll)).rejects.toThrow(/invalid poll id/);
      expect(await loadPoll(id)).toBeNull();
      await deletePoll(id);
      await removeReceivedPollRef(id);
      await expect(
        saveReceivedPollRef({ organizer: "bob", id, accessPwd: "k", email: "a@x" }),
      ).rejects.toThrow(/invalid poll id/);
      expect(sentOps(server())).toEqual([]);
    },
  );
});
