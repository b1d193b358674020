import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { clearCacheEncryption, initCacheEncryption } from "../../../src/mail/cache/cacheUser";
import { closeCacheDB, openCacheDB } from "../../../src/mail/cache/database";
import { dbGetEmail, dbRefreshEmailInUI, dbUpdateFlags } from "../../../src/mail/cache/cacheDb";
import { requestResult } from "../../../src/mail/cache/idb";

beforeEach(async () => {
  freshIndexedDB();
  await initCacheEncryption("ann");
  const db = await openCacheDB();
  const tx = db.transaction("emailIndex", "readwrite");
  tx.objectStore("emailIndex").put({ id: "INBOX:5", username: "ann", folder: "INBOX", uid: "5" });
  tx.objectStore("emailIndex").put({ id: "INBOX:6", username: "bob", folder: "INBOX", uid: "6" });
  await new Promise((resolve) => (tx.oncomplete = resolve));
});
afterEach(() => {
  closeCacheDB();
  clearCacheEncryption();
  vi.restoreAllMocks();
});

const SYSTEM_FLAGS = [
  "Seen",
  "Flagged",
  "Answered",
  "Redirected",
  "Draft",
  "Deleted",
  "Junk",
  "Recent",
  "MDNSent",
  "RECALL",
  "$HasAttachment",
  "Attachment",
  "$Attachment",
];

describe("dbUpdateFlags", () => {
  const cases: Array<[string[], string[]]> = [
    ...SYSTEM_FLAGS.map((flag): [string[], string[]] => [[flag], []]),
    [
      ["Work", "Seen", "-Hidden", "Private"],
      ["Work", "Private"],
    ],
    [
      ["seen", "$label1"],
      ["seen", "$label1"],
    ],
    [[], []],
  ];
  it.each(cases)("flags %j give the labels %j", async (flags, labels) => {
    expect(await dbUpdateFlags("INBOX", 5, flags)).toBe(true);
    expect((await dbGetEmail("INBOX", 5))?.labels).toEqual(labels);
  });

  it("sets every state field from the system flags, each stored encoded", async () => {
    const flags = ["Seen", "Answered", "Redirected", "Draft", "Junk", "Deleted", "Work"];
    expect(await dbUpdateFlags("INBOX", "5", flags)).toBe(true);
    const db = await openCacheDB();
    const record = (await requestResult(
      db.transaction("emailIndex").objectStore("emailIndex").get("INBOX:5"),
    )) as Record<string, unknown>;
    const decoded = (field: string): unknown =>
      JSON.parse(Buffer.from(String(record[field]), "base64").toString("utf8"));
    expect(
      ["read", "flagged", "answered", "forwarded", "draft", "junk", "deleted"].map(decoded),
    ).toEqual([true, false, true, true, true, true, true]);
    expect(decoded("flags")).toEqual(flags);
    expect(await dbGetEmail("INBOX", 5)).toEqual({
      flags,
      read: true,
      flagged: false,
      labels: ["Work"],
    });
  });

  it("answers false for a missing record, one of another user, and without a cache user", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await dbUpdateFlags("INBOX", 404, ["Seen"])).toBe(false);
    expect(await dbUpdateFlags("INBOX", 6, ["Seen"])).toBe(false);
    expect(await dbGetEmail("INBOX", 6)).toBeNull();
    clearCacheEncryption();
    expect(await dbUpdateFlags("INBOX", 5, ["Seen"])).toBe(false);
  });

  it("copies the stored flags onto the list entry and the thread-list entry", async () => {
    await dbUpdateFlags("INBOX", 5, ["Flagged", "Seen"]);
    const list = [{ uid: "4" }, { uid: 5 }];
    const threads = [
      { uid: "5", mailbox: "Sent" },
      { uid: "5", mailbox: "INBOX" },
    ];
    await dbRefreshEmailInUI("INBOX", "5", list, threads);
    const refreshed = { flags: ["Flagged", "Seen"], read: true, flagged: true };
    expect(list).toEqual([{ uid: "4" }, { uid: 5, ...refreshed }]);
    expect(threads).toEqual([
      { uid: "5", mailbox: "Sent" },
      { uid: "5", mailbox: "INBOX", ...refreshed },
    ]);
  });
});
