import { describe, expect, it } from "vitest";
import { openFolder } from "../../../src/mail/api/folders";
import {
  cleanupFolderSync,
  onMailboxModified,
  registerFolderSync,
  triggerFolderSync,
  type FolderChange,
} from "../../../src/mail/events";
import { useEngine } from "../../helpers/engineFiles";
import { sentItems, signInMail } from "../../helpers/mailSession";
import { recordEvents, useZenroServer, waitFor } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Signs in, opens INBOX and records what its registration receives. */
async function registeredInbox() {
  const client = await signInMail(server());
  const handle = await openFolder("INBOX");
  server().requests.length = 0;
  const seen: string[] = [];
  const record = (what: string) => (change: FolderChange) =>
    seen.push(`${what} ${change.uid} ${change.mode}`);
  const unregister = registerFolderSync(handle, "INBOX", {
    onAdded: record("added"),
    onRemoved: (uid) => seen.push(`removed ${uid}`),
    onUpdated: record("updated"),
  });
  const push = (xml: string) => server().pushAsync(client.getSessionId(), xml);
  return { client, handle, seen, push, unregister };
}

const folderSyncs = () => sentItems(server(), "folderSync");

describe("folder events", () => {
  it("fires mailboxModified with integer counts", async () => {
    const client = await signInMail(server());
    const events = recordEvents("mailboxModified");
    const calls: unknown[] = [];
    const stop = onMailboxModified((...args) => calls.push(args));
    server().pushAsync(
      client.getSessionId(),
      '<mailboxModified mailbox="INBOX" Messages="12" Unseen="3"/>',
    );
    server().pushAsync(
      client.getSessionId(),
      '<mailboxModified mailbox="Work" Messages="1.5" Unseen=""/>',
    );
    await waitFor(() => calls.length === 2, "both items");
    stop();
    events.stop();
    expect(events.seen.map((e) => e.detail)).toEqual([
      { mailbox: "INBOX", messages: 12, unseen: 3 },
      { mailbox: "Work", messages: undefined, unseen: undefined },
    ]);
    expect(calls).toEqual([
      ["INBOX", 12, 3],
      ["Work", undefined, undefined],
    ]);
  });

  it("hands each report of a registered folder to its callback; a failing one is logged", async () => {
    const { handle, seen, push } = await registeredInbox();
    const failing = registerFolderSync("Other-MM-1", "Other", {
      onAdded: () => {
        throw new Error("view gone");
      },
    });
    push(`<folderReport folder="Other-MM-1" mode="added" UID="9"/>`);
    for (const [mode, uid] of [
      ["added", "7"],
      ["removed", "2"],
      ["updated", "1"],
      ["attrsUpdated", "1"],
    ]) {
      push(`<folderReport folder="${handle}" mode="${mode}" UID="${uid}"/>`);
    }
    push(`<folderReport folder="Unknown-MM-1" mode="added" UID="3"/>`);
    await waitFor(() => seen.length === 4, "four reports");
    failing();
    expect(seen).toEqual([
      "added 7 added",
      "removed 2",
      "updated 1 updated",
      "updated 1 attrsUpdated",
    ]);
    expect(console.error).toHaveBeenCalledWith(
      "[FolderEvents] added callback of Other failed:",
      expect.any(Error),
    );
  });

  it("syncs once for five notifications arriving together and dispatches the sync's reports", async () => {
    const { handle, seen, push } = await registeredInbox();
    server().handlers.folderSync = ({ id }: { id: string }) =>
      `<folderReport id="${id}" folder="${handle}" mode="added" UID="3"/>` +
      `<folderReport id="${id}" folder="${handle}" mode="removed" UID="1"/>` +
      `<folderReport id="${id}" folder="${handle}" mode="notify"/>`;
    // One delivery: pushed one by one, a busy machine may space them wider
    // than the sync's delay.
    push(`<folderReport folder="${handle}" mode="notify"/>`.repeat(5));
    await waitFor(() => seen.length === 2, "the sync's reports");
    await sleep(300);
    expect(folderSyncs().map((i) => i.attrs)).toEqual([
      { id: expect.any(String), folder: handle, limit: "300" },
    ]);
    expect(seen).toEqual(["added 3 added", "removed 1"]);
  });

  it("runs one more sync for a notification that comes while a sync runs", async () => {
    const { handle } = await registeredInbox();
    server().switches.hangMs = 300;
    triggerFolderSync(handle);
    await waitFor(() => folderSyncs().length === 1, "the first sync");
    triggerFolderSync(handle);
    await sleep(250);
    server().switches.hangMs = 0;
    await waitFor(() => folderSyncs().length === 2, "the second sync", 3000);
  });

  it("stops every timer and unsubscribes on clean-up, and after unregistering", async () => {
    const { client, handle, seen, push, unregister } = await registeredInbox();
    triggerFolderSync(handle);
    unregister();
    await sleep(300);
    expect(folderSyncs()).toEqual([]);

    registerFolderSync(handle, "INBOX", { onAdded: (c) => seen.push(c.uid) });
    triggerFolderSync(handle);
    cleanupFolderSync();
    expect(client.asyncHandlers.get("folderReport")).toEqual([]);
    expect(client.asyncHandlers.get("mailboxModified")).toEqual([]);
    push(`<folderReport folder="${handle}" mode="added" UID="4"/>`);
    await sleep(300);
    expect(folderSyncs()).toEqual([]);
    expect(seen).toEqual([]);
  });
});
