import { beforeEach, describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../../src/core/cleanup";
import {
  addParticipant,
  addSlot,
  createEmptyPoll,
  gatewayPollBase,
  getResultsUrl,
  getShareableUrl,
  getVoteUrl,
  loadRemotePoll,
  savePoll,
  type SchedulingPoll,
} from "../../../src/calendar/polls";
import { useEngine } from "../../helpers/engineFiles";
import { signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

beforeEach(async () => {
  await runCleanups();
  await signInMail(server());
});

async function sentPoll(): Promise<SchedulingPoll> {
  const poll = createEmptyPoll("ann", "Ann");
  poll.title = "Planung";
  poll.status = "open";
  poll.accessPwd = "Ab3Cd4Ef5Gh6";
  poll.allowSelfInvite = true;
  addSlot(poll, "2026-03-02", "09:00");
  addSlot(poll, "2026-03-03", "10:00");
  addParticipant(poll, "bob@example.com", "Bob", "mandatory", true);
  return savePoll(poll);
}

const gatewayFetch = (url: string, init?: RequestInit) => fetch(url, init);

describe("gateway links", () => {
  it("builds the poll, vote, share and results addresses", () => {
    const origin = new URL(server().url).origin;
    const poll = createEmptyPoll("ann smith", "Ann");
    poll.id = "poll-1";
    poll.accessPwd = "a/b";
    expect(gatewayPollBase("ann smith", "poll-1", "a/b")).toBe(
      `${origin}/sys/norvagw.wovk/poll/~ann%20smith/poll-1/pwd/a%2Fb/`,
    );
    expect(getVoteUrl(poll, "bob@example.com")).toBe(
      `${origin}/sys/norvagw.wovk/poll/~ann smith/poll-1/pwd/a/b/?e=Ym9iQGV4YW1wbGUuY29t`,
    );
    expect(getShareableUrl(poll)).toBeNull();
    poll.allowSelfInvite = true;
    expect(getShareableUrl(poll)).toBe(
      `${origin}/sys/norvagw.wovk/poll-join/~ann%20smith/poll-1/pwd/a%2Fb/`,
    );
    expect(getResultsUrl(poll)).toBe(
      `${origin}/sys/norvagw.wovk/poll-results/~ann%20smith/poll-1/pwd/a%2Fb/`,
    );
    expect(getResultsUrl({ ...poll, accessPwd: "" })).toBeNull();
  });
});

describe("the poll through the gateway", () => {
  it("shows the poll by its code, refuses a wrong one, and leaves out the resolve code", async () => {
    const poll = await sentPoll();
    const remote = await loadRemotePoll("ann", poll.id, poll.accessPwd);
    expect(remote).toMatchObject({ id: poll.id, title: "Planung" });
    expect(remote).not.toHaveProperty("resolveCode");
    expect(await loadRemotePoll("ann", poll.id, "wrong")).toBeNull();
    expect(await loadRemotePoll("ann", "poll-none", poll.accessPwd)).toBeNull();
    const asked = server().requests.filter((r) => r.path.startsWith("/sys/"));
    expect(asked.every((r) => r.search === "?json=1")).toBe(true);
  });

  it("records votes and guests into the organizer's file, which the next save keeps", async () => {
    const poll = await sentPoll();
    const [s1, s2] = poll.slots;
    const put = await gatewayFetch(gatewayPollBase("ann", poll.id, poll.accessPwd), {
      method: "PUT",
      body: JSON.stringify({ email: "Bob@Example.com", votes: { [s1.id]: "preferred" } }),
    });
    expect(put.status).toBe(200);
    const join = await gatewayFetch(getShareableUrl(poll)!, {
      method: "POST",
      body: JSON.stringify({ email: "guest@elsewhere.org", name: "Gast" }),
    });
    expect(join.status).toBe(200);
    const bad = [
      { email: "stranger@x.org", votes: { [s1.id]: "available" } },
      { email: "bob@example.com", votes: { "s-other": "available" } },
      { email: "bob@example.com", votes: { [s1.id]: "maybe" } },
    ];
    for (const body of bad) {
      const answer = await gatewayFetch(gatewayPollBase("ann", poll.id, poll.accessPwd), {
        method: "PUT",
        body: JSON.stringify(body),
      });
      expect(answer.status).toBeGreaterThanOrEqual(400);
    }

    poll.title = "Planung (neu)";
    const saved = await savePoll(poll);
    expect(saved.participants.map((p) => [p.email, p.votes, p.responded, p.selfInvited])).toEqual([
      ["ann", {}, false, undefined],
      ["bob@example.com", { [s1.id]: "preferred" }, true, undefined],
      ["guest@elsewhere.org", {}, false, true],
    ]);
    const results = await gatewayFetch(getResultsUrl(poll)! + "?json=1");
    const tally = (await results.json()) as { slots: Array<Record<string, unknown>> };
    expect(tally.slots.map((s) => [s.id, s.preferred, s.pending])).toEqual([
      [s1.id, 1, 2],
      [s2.id, 0, 3],
    ]);
  });

  it("refuses to let guests join a poll without a share link", async () => {
    const poll = await sentPoll();
    poll.allowSelfInvite = false;
    await savePoll(poll);
    const url = gatewayPollBase("ann", poll.id, poll.accessPwd).replace("/poll/", "/poll-join/");
    const join = await gatewayFetch(url, { method: "POST", body: '{"email":"g@x.org"}' });
    expect(join.status).toBe(403);
  });

  it("goes through the shell's proxy inside the desktop shell", async () => {
    const poll = await sentPoll();
    const calls: Array<{ command: string; args: unknown }> = [];
    let status = 200;
    vi.stubGlobal("__norvaIpc", {
      invoke: async (command: string, args: { url: string }) => {
        calls.push({ command, args });
        const answer = await fetch(args.url);
        return { status, body: await answer.text() };
      },
      dispatch: () => undefined,
      addListener: () => 0,
      removeListener: () => undefined,
    });
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    expect(await loadRemotePoll("ann", poll.id, poll.accessPwd)).toMatchObject({ id: poll.id });
    expect(calls[0]).toEqual({
      command: "proxy_fetch_status",
      args: {
        url: gatewayPollBase("ann", poll.id, poll.accessPwd) + "?json=1",
        method: "GET",
        body: null,
        contentType: null,
        cookie: null,
      },
    });
    for (status of [199, 300, 403]) {
      expect(await loadRemotePoll("ann", poll.id, poll.accessPwd)).toBeNull();
    }
    // The gateway was fetched by the fake shell alone.
    const toGateway = fetchSpy.mock.calls.filter(([url]) => String(url).includes("/sys/"));
    expect(toGateway).toHaveLength(calls.length);
  });

  it("fetches without credentials outside the shell", async () => {
    const poll = await sentPoll();
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    await loadRemotePoll("ann", poll.id, poll.accessPwd);
    const toGateway = fetchSpy.mock.calls.filter(([url]) => String(url).includes("/sys/"));
    expect(toGateway.map(([, init]) => init)).toEqual([{ credentials: "omit" }]);
  });
});
