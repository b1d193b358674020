import { describe, expect, it } from "vitest";
import { batchOpenAndSyncFolders } from "../../../src/mail/api/batchSync";
import { getFolderInfo, getOpenFolders } from "../../../src/mail/api/folders";
import { parseEmailSummary } from "../../../src/mail/api/summary";
import { useEngine } from "../../helpers/engineFiles";
import { sentOps, signInMail } from "../../helpers/mailSession";
import { recordEvents, useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const syncPosts = () => server().syncBodies().length;

describe("opening and syncing many folders at once", () => {
  it("sends one request and answers per folder, errors included", async () => {
    await signInMail(server());
    const events = recordEvents("norva:folder-report");
    expect(await batchOpenAndSyncFolders([], {}, "c1", 500)).toEqual([]);
    expect(syncPosts()).toBe(0);

    const inbox = server().mail.account("ann").folders.get("INBOX")!;
    const results = await batchOpenAndSyncFolders(
      ["INBOX", "Nowhere", "Work"],
      { Work: "42" },
      "c1",
      1,
    );
    expect(syncPosts()).toBe(1);
    expect(sentOps(server())).toEqual([
      "folderOpen",
      "mailboxSync",
      "folderOpen",
      "mailboxSync",
      "folderOpen",
      "mailboxSync",
    ]);
    const [first, missing, work] = results;
    expect(first).toMatchObject({
      folder: "INBOX",
      handle: "INBOX-MM-1",
      uidValidity: inbox.uidValidity,
      messageCount: 2,
      openSyncID: String(inbox.seq),
      hasMore: true,
    });
    expect(first.error).toBeUndefined();
    const added = first.syncData.filter((e) => e.mode === "added");
    expect(added.map((e) => parseEmailSummary(e, "INBOX")?.subject)).toEqual(["Welcome aboard"]);
    expect(missing).toEqual({
      folder: "Nowhere",
      handle: "Nowhere-MM-1",
      uidValidity: 0,
      messageCount: 0,
      syncData: [],
      hasMore: false,
      error: "mailbox does not exist",
    });
    expect(work).toMatchObject({
      folder: "Work",
      syncData: [],
      hasMore: false,
      error: "unknown mailbox sync ID",
    });
    expect([...getOpenFolders().keys()]).toEqual(["INBOX", "Work"]);
    expect(getFolderInfo("Work")?.messageCount).toBe(0);
    expect(events.seen.map((e) => e.detail)).toEqual([
      { folder: "INBOX", messageCount: 2, unseenCount: 1 },
      { folder: "Work", messageCount: 0, unseenCount: 0 },
    ]);
    events.stop();

    // The position the server gave continues where the first page stopped.
    const next = first.syncData.find((e) => e.mode === "info")?.syncID as string;
    const [rest] = await batchOpenAndSyncFolders(["INBOX"], { INBOX: next }, "c1", 500);
    expect(rest.hasMore).toBe(false);
    expect(rest.syncData.filter((e) => e.mode === "added").map((e) => e.UID)).toEqual(["2"]);
  });

  it("gets the changes since a position that was given to the same client", async () => {
    await signInMail(server());
    const store = server().mail;
    const inbox = store.account("ann").folders.get("INBOX")!;
    const infoOf = (r: { syncData: Array<Record<string, unknown>> }) =>
      r.syncData.find((e) => e.mode === "info")?.syncID as string;
    const [start] = await batchOpenAndSyncFolders(["INBOX"], {}, "c1", 500);
    const position = infoOf(start);

    const [welcome, report] = inbox.messages;
    store.setFlags(inbox, report, ["Seen"]);
    store.setAttrs(inbox, welcome, { "X-Color": "red" });
    store.removeMessage(inbox, welcome);
    store.addMessage(inbox, { eml: "lunch.eml" });
    const [delta] = await batchOpenAndSyncFolders(["INBOX"], { INBOX: position }, "c1", 500);
    const reports = delta.syncData
      .filter((e) => e.mode !== "info")
      .map((e) => [e.mode, e.UID, e._children?.map((c) => `${c._tagName}=${c._text}`)]);
    expect(reports).toEqual([
      ["flagsUpdated", "2", ["FLAGS=Seen"]],
      ["removed", "1", undefined],
      ["added", "3", expect.arrayContaining(["Subject=Lunch on Friday?"])],
    ]);

    const [other] = await batchOpenAndSyncFolders(["INBOX"], { INBOX: position }, "c2", 500);
    expect(other.error).toBe("unknown mailbox sync ID");

    store.setAttrs(inbox, report, { "X-Color": "blue" });
    const [attrs] = await batchOpenAndSyncFolders(["INBOX"], { INBOX: infoOf(delta) }, "c1", 500);
    expect(attrs.syncData.filter((e) => e.mode !== "info").map((e) => [e.mode, e.UID])).toEqual([
      ["attrsUpdated", "2"],
    ]);
  });

  it("names the step that went unanswered", async () => {
    await signInMail(server());
    server().handlers.mailboxSync = () => "";
    const [unsynced] = await batchOpenAndSyncFolders(["INBOX"], {}, "c1", 500);
    expect(unsynced).toMatchObject({
      handle: "INBOX-MM-1",
      messageCount: 2,
      error: "mailboxSync: no response",
    });
    server().handlers.folderOpen = () => "";
    const [unopened] = await batchOpenAndSyncFolders(["Work"], {}, "c1", 500);
    expect(unopened).toMatchObject({ uidValidity: 0, error: "folderOpen: no response" });
  });
});
