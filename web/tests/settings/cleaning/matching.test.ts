import { describe, expect, it, vi } from "vitest";
import type { MessageSummary } from "../../../src/mail/imap/types";
import { normaliseJob, type CleaningJob } from "../../../src/settings/cleaning/jobs";
import {
  applyMoves,
  evaluateJob,
  matchEmail,
  runBacklog,
  type CleaningApi,
} from "../../../src/settings/cleaning/matching";

const NOW = new Date(2025, 2, 25, 12, 0, 0);

function job(over: Partial<CleaningJob> = {}): CleaningJob {
  return {
    id: "cj_1",
    accountId: "acc",
    name: "Newsletters",
    enabled: true,
    sourceFolders: [],
    fields: ["from"],
    keywords: ["Newsletter"],
    mode: "any",
    targetFolder: "Archive",
    lookbackDays: 20,
    ...over,
  };
}

function msg(over: Partial<MessageSummary> = {}): MessageSummary {
  return {
    uid: "1",
    mailbox: "INBOX",
    subject: "Hello",
    from: [{ name: "Ann", email: "ann@example.test" }],
    to: [],
    cc: [],
    date: "2025-03-20T10:00:00Z",
    flags: ["\\Seen"],
    size: 100,
    has_attachments: false,
    preview: "",
    ...over,
  };
}

function fakeApi(over: Partial<CleaningApi> = {}): CleaningApi {
  return {
    getMessages: vi.fn(async () => []),
    getMessage: vi.fn(async () => {
      throw new Error("no body");
    }),
    searchMessages: vi.fn(async () => []),
    moveMessagesBatch: vi.fn(async () => {}),
    ...over,
  };
}

describe("matching a message", () => {
  const weekly = msg({ from: [{ name: "Weekly NEWSLETTER Team", email: "w@news.test" }] });
  it.each([
    ["a keyword in any case inside the sender's name", job(), weekly, true],
    ["no keyword in the sender", job(), msg(), false],
    [
      "mode all: a keyword in the subject but not the sender",
      job({ fields: ["subject", "from"], mode: "all" }),
      msg({ subject: "Our newsletter" }),
      false,
    ],
    [
      "mode all: a keyword in both",
      job({ fields: ["subject", "from"], mode: "all" }),
      msg({ subject: "Our newsletter", from: weekly.from }),
      true,
    ],
    ["keywords but no fields and no predicate", job({ fields: [] }), weekly, false],
    ["only blank keywords", job({ keywords: [" "].map((k) => k.trim()) }), weekly, false],
    ["older than 3 days: 5 days old", job({ keywords: [], olderThanDays: 3 }), msg(), true],
    ["older than 10 days: 5 days old", job({ keywords: [], olderThanDays: 10 }), msg(), false],
    [
      "older than: an invalid date",
      job({ keywords: [], olderThanDays: 1 }),
      msg({ date: "yesterday-ish" }),
      false,
    ],
    ["has attachment: yes", job({ keywords: [], hasAttachment: true }), msg(), false],
    ["has attachment: no", job({ keywords: [], hasAttachment: false }), msg(), true],
    ["unread only: a read message", job({ keywords: [], unread: true }), msg(), false],
    ["unread only: no Seen flag", job({ keywords: [], unread: true }), msg({ flags: [] }), true],
    ["read only: Seen", job({ keywords: [], unread: false }), msg(), true],
    ["a keyword and a predicate: both must hold", job({ unread: true }), weekly, false],
  ])("%s", (_name, theJob, message, expected) => {
    expect(matchEmail(theJob, { msg: message, now: NOW.getTime() })).toBe(expected);
  });

  it("looks in the body, the headers and Reply-To", () => {
    const input = {
      msg: msg(),
      body: { text_body: "plain", html_body: "<p>Unsubscribe here</p>" },
      headers: [
        ["List-Id", "promo.example.test"],
        ["Reply-To", "Deals <deals@example.test>"],
      ] as [string, string][],
    };
    expect(matchEmail(job({ fields: ["body"], keywords: ["unsubscribe"] }), input)).toBe(true);
    expect(matchEmail(job({ fields: ["headerAny"], keywords: ["list-id: promo"] }), input)).toBe(
      true,
    );
    expect(matchEmail(job({ fields: ["replyTo"], keywords: ["deals@"] }), input)).toBe(true);
    expect(matchEmail(job({ fields: ["body"], keywords: ["unsubscribe"] }), { msg: msg() })).toBe(
      false,
    );
  });
});

describe("normalising a job", () => {
  it("trims, drops empties and repeats, and mends the mode and the lookback", () => {
    const mended = normaliseJob({
      ...job(),
      name: "  News  ",
      sourceFolders: [" INBOX ", "", "Lists", "INBOX"],
      keywords: ["a", " b ", "a", ""],
      fields: ["from", "from", "subject"],
      targetFolder: " Archive ",
      mode: 3 as unknown as "any",
      lookbackDays: -3,
    });
    expect(mended).toMatchObject({
      name: "News",
      sourceFolders: ["INBOX", "Lists"],
      keywords: ["a", "b"],
      fields: ["from", "subject"],
      targetFolder: "Archive",
      mode: "any",
      lookbackDays: 20,
    });
    expect(normaliseJob({ ...job(), lookbackDays: Number.NaN }).lookbackDays).toBe(20);
    expect(normaliseJob({ ...job(), lookbackDays: 0 }).lookbackDays).toBe(0);
  });
});

describe("evaluating and moving", () => {
  const news = (uid: number, mailbox = "INBOX") =>
    msg({ uid: String(uid), mailbox, from: [{ name: "Newsletter", email: "n@x.test" }] });

  it("stops at the limit and passes over the target and other folders", async () => {
    const many = Array.from({ length: 600 }, (_, i) => news(i));
    expect(await evaluateJob(job(), many, fakeApi())).toHaveLength(500);
    const mixed = [news(1, "Archive"), news(2, "Other"), news(3)];
    const picked = await evaluateJob(
      job({ sourceFolders: ["INBOX", "Archive"] }),
      mixed,
      fakeApi(),
    );
    expect(picked.map((m) => m.uid)).toEqual(["3"]);
  });

  it("fetches bodies only for body fields, and judges without one when the fetch fails", async () => {
    const api = fakeApi();
    await evaluateJob(job(), [news(1)], api);
    expect(api.getMessage).not.toHaveBeenCalled();

    const failing = fakeApi();
    const bodyOrSender = job({ fields: ["body", "from"], keywords: ["newsletter"] });
    expect(await evaluateJob(bodyOrSender, [news(1)], failing)).toHaveLength(1);
    expect(failing.getMessage).toHaveBeenCalledWith("acc", "INBOX", "1");

    const withBody = fakeApi({
      getMessage: vi.fn(async () => ({
        text_body: "weekly newsletter",
        html_body: "",
        headers: [],
      })),
    } as unknown as Partial<CleaningApi>);
    const bodyOnly = job({ fields: ["body"], keywords: ["newsletter"] });
    expect(await evaluateJob(bodyOnly, [msg()], withBody)).toHaveLength(1);
  });

  it("moves one batch per mailbox in first-seen order and answers the count", async () => {
    const api = fakeApi();
    const moved = await applyMoves(
      "acc",
      [news(1, "Lists"), news(2), news(3, "Lists"), news(4, "Archive")],
      "Archive",
      api,
    );
    expect(moved).toBe(3);
    expect(vi.mocked(api.moveMessagesBatch).mock.calls).toEqual([
      ["acc", "Lists", ["1", "3"], "Archive"],
      ["acc", "INBOX", ["2"], "Archive"],
    ]);
  });
});

describe("running over the last days", () => {
  it("searches since the lookback date, falls back to the newest 1,000, and previews", async () => {
    const api = fakeApi({
      searchMessages: vi.fn(async (_acc: string, _q: string, mailbox?: string | null) => {
        if (mailbox === "Lists") throw new Error("SEARCH failed");
        return Array.from({ length: 30 }, (_, i) =>
          msg({ uid: String(i), mailbox: "", from: [{ name: "Newsletter", email: "n@x" }] }),
        );
      }),
      getMessages: vi.fn(async () => [msg({ uid: "77", mailbox: "Lists", subject: "x" })]),
    });
    const preview = await runBacklog(
      job({ sourceFolders: ["INBOX", "Lists"] }),
      { preview: true, now: NOW },
      api,
    );
    expect(vi.mocked(api.searchMessages).mock.calls[0]).toEqual([
      "acc",
      "SINCE 05-Mar-2025",
      "INBOX",
      "raw",
    ]);
    expect(api.getMessages).toHaveBeenCalledWith("acc", "Lists", 1000);
    expect(preview).toMatchObject({ total: 30, perFolder: { INBOX: 30, Lists: 0 } });
    expect("sample" in preview && preview.sample).toHaveLength(25);
    expect(api.moveMessagesBatch).not.toHaveBeenCalled();

    const run = await runBacklog(job(), { preview: false, now: NOW }, api);
    expect(run).toEqual({ moved: 30, perFolder: { INBOX: 30 } });
  });
});
