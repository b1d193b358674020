import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { _ZENROClient } from "../../../src/core/client";
import { cacheInit } from "../../../src/core/engine";
import { notifyHttp } from "../../../src/core/notifyHub";
import { resetClientServices } from "../../../src/core/services";
import { offlineMode } from "../../../src/offline/gate";
import { clearCacheEncryption, initCacheEncryption } from "../../../src/mail/cache/cacheUser";
import { closeCacheDB } from "../../../src/mail/cache/database";
import { searchIndex } from "../../../src/mail/cache/engineIndex";
import { initSitecoatCache } from "../../../src/mail/cache/sitecoatCache";
import {
  beginMoveTransfer,
  declareKnownToNotifyHub,
  enrichBusy,
  getKnownUIDs,
  getMailSyncRowCountsByFolder,
  markPending,
  replayEnrichmentToWasm,
  requestMailSync,
  requestMailSyncForFolder,
  runStaleSweep,
  transferRows,
  unregisterMailSyncDefaults,
} from "../../../src/mail/mirror/mailMirror";
import { allRows, closeMirrorDb, putRows, rowKey } from "../../../src/mail/mirror/mirrorDb";
import { clearNoopSyncCache, initSyncSettingsFromPrefs, syncFolder } from "../../../src/mail/sync";
import { addDatedMessages } from "../../../../testing/zenro-server/mailSync.mjs";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { useEngine } from "../../helpers/engineFiles";
import { signInMail } from "../../helpers/mailSession";
import { recordEvents, useZenroServer, waitFor } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

let client: _ZENROClient;

beforeEach(() => {
  freshIndexedDB();
  // Signing in would request INBOX through the plugged-in mirror.
  resetClientServices();
});
afterEach(async () => {
  unregisterMailSyncDefaults();
  await closeMirrorDb();
  closeCacheDB();
  clearCacheEncryption();
  clearNoopSyncCache();
  offlineMode.value = false;
});

async function signIn() {
  client = await signInMail(server());
  await initCacheEncryption("ann");
  await initSitecoatCache("ann");
  cacheInit("ann");
  initSyncSettingsFromPrefs('{"enabled":true}');
}

const hubCall = (path: string, body: Record<string, unknown>) => notifyHttp(client, path, body);
const request = (mailbox: string) =>
  requestMailSync(hubCall, "ann", client.getSessionId(), mailbox);
const callsTo = (path: string) => server().hubCalls.filter((c) => c.path === path);
const keys = async () => (await allRows()).map((r) => r.key).sort();

/** Resolves with the detail of the mirror's "done" event of a mailbox. */
function doneOf(mailbox: string) {
  return new Promise<Record<string, unknown>>((resolve) => {
    const listener = (event: Event) => {
      const detail = (event as CustomEvent<Record<string, unknown>>).detail;
      if (detail.mailbox !== mailbox) return;
      window.removeEventListener("norva-mail-sync-done", listener);
      resolve(detail);
    };
    window.addEventListener("norva-mail-sync-done", listener);
  });
}

describe("notify-hub mail mirror", () => {
  it("stores the pushed rows and makes body words searchable once enriched", async () => {
    await signIn();
    await syncFolder("INBOX", "all");
    await markPending([{ mailbox: "INBOX", uid: 2 }]);
    expect(await getKnownUIDs("INBOX")).toEqual([]);
    expect(searchIndex({ query: "figures" })).toEqual([]);
    const added = recordEvents("norva-mail-sync-added");
    const done = doneOf("INBOX");
    await request("INBOX");
    expect(callsTo("mail/sync-request").map((c) => c.body)).toEqual([
      {
        account: "ann",
        sessionId: client.getSessionId(),
        mailbox: "INBOX",
        knownUIDs: [],
        limit: 200,
        offset: 0,
      },
    ]);
    expect(await done).toEqual({
      mailbox: "INBOX",
      rowsSent: 2,
      staleClientUIDs: [],
      totalMissing: 2,
    });
    expect(added.seen).toHaveLength(1);
    expect(enrichBusy.value).toBe(true);
    await waitFor(() => !enrichBusy.value, "the enrichment queue");
    const [report] = (await allRows()).filter((r) => r.uid === 2);
    expect(report).toMatchObject({
      key: "INBOX/2",
      pending_enrichment: false,
      attachment_names: "q4.csv",
      attachments: [{ filename: "q4.csv", extension: "csv" }],
    });
    expect(await getKnownUIDs("INBOX")).toEqual([1, 2]);
    // "figures" is only in the body, "october" nowhere but the attachment.
    expect(searchIndex<{ uid: string }>({ query: "figures" }).map((h) => h.uid)).toEqual(["2"]);
    added.stop();
  });

  it("asks for a big mailbox in pages of 200 and drops rows the server no longer has", async () => {
    await signIn();
    const folder = server().mail.createFolder("ann", "Bulk");
    addDatedMessages(server().mail, folder, 450);
    await putRows([{ key: rowKey("Bulk", 999), mailbox: "Bulk", uid: 999 }]);
    const done = doneOf("Bulk");
    await request("Bulk");
    expect(await done).toMatchObject({ rowsSent: 50, totalMissing: 450 });
    expect(callsTo("mail/sync-request").map((c) => [c.body.offset, c.body.knownUIDs])).toEqual([
      [0, [999]],
      [200, [999]],
      [400, [999]],
    ]);
    expect(await getMailSyncRowCountsByFolder()).toEqual({ Bulk: 450 });
  });

  it("requests a mailbox once within 2 s and nothing in the offline mode", async () => {
    await signIn();
    const start = Date.now();
    const now = vi.spyOn(Date, "now").mockReturnValue(start);
    await request("INBOX");
    now.mockReturnValue(start + 1000);
    await request("INBOX");
    expect(callsTo("mail/sync-request")).toHaveLength(1);
    now.mockReturnValue(start + 2100);
    offlineMode.value = true;
    await request("INBOX");
    requestMailSyncForFolder("Work");
    expect(callsTo("mail/sync-request")).toHaveLength(1);
    offlineMode.value = false;
    await request("INBOX");
    expect(callsTo("mail/sync-request")).toHaveLength(2);
  });

  it("requests folders opened before the hub context as soon as it arrives", async () => {
    await signIn();
    requestMailSyncForFolder("Work");
    requestMailSyncForFolder("__imap__/acc/INBOX");
    declareKnownToNotifyHub("Work", [1]);
    expect(server().hubCalls.filter((c) => c.path.startsWith("mail/"))).toEqual([]);
    await request("INBOX");
    await waitFor(() => callsTo("mail/sync-request").length === 2, "both requests");
    expect(
      callsTo("mail/sync-request")
        .map((c) => c.body.mailbox)
        .sort(),
    ).toEqual(["INBOX", "Work"]);
    declareKnownToNotifyHub("Work", [3, "x", -1, 2.5, "4"]);
    await waitFor(() => callsTo("mail/declare-known").length === 1, "the declaration");
    expect(callsTo("mail/declare-known")[0].body).toEqual({
      sessionId: client.getSessionId(),
      rows: [
        { mailbox: "Work", uid: 3 },
        { mailbox: "Work", uid: 4 },
      ],
    });
  });

  it("keeps the rows of a move from a cache delta until they are carried over", async () => {
    await signIn();
    await putRows(
      [1, 2, 3].map((uid) => ({
        key: rowKey("INBOX", uid),
        mailbox: "INBOX",
        uid,
        body_keywords: "plum" + uid,
      })),
    );
    beginMoveTransfer("INBOX", [1, 2]);
    const removed = { folder: "INBOX", added: [], removed: ["1", "2", "3"], flagUpdates: [] };
    window.dispatchEvent(new CustomEvent("norva:cache-delta", { detail: removed }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(await keys()).toEqual(["INBOX/1", "INBOX/2"]);
    await transferRows([
      { fromMailbox: "INBOX", fromUid: 1, toMailbox: "Work", toUid: 7 },
      { fromMailbox: "INBOX", fromUid: 2, toMailbox: "Work", toUid: 8 },
    ]);
    expect(await keys()).toEqual(["Work/7", "Work/8"]);
    expect((await allRows()).map((r) => [r.mailbox, r.uid, r.body_keywords])).toEqual([
      ["Work", 7, "plum1"],
      ["Work", 8, "plum2"],
    ]);
  });

  it("stores only well-formed pushed rows and ignores pushes it cannot read", async () => {
    await signIn();
    const push = (kind: string, payload: unknown) =>
      window.dispatchEvent(new CustomEvent("norva-notify", { detail: { kind, payload } }));
    const rows = [
      null,
      { mailbox: 5, uid: 1 },
      { mailbox: "INBOX", uid: "x" },
      { mailbox: "INBOX", uid: "3" },
    ];
    push("mailAdded", { rows });
    push("mailAdded", "not an object");
    push("mailSyncComplete", { staleClientUIDs: [3] });
    const done = doneOf("Nowhere");
    // A mailbox the server does not have: the hub refuses and the request ends.
    await request("Nowhere");
    push("mailSyncComplete", { mailbox: "Nowhere", more: true, nextOffset: 200 });
    expect(await done).toMatchObject({ mailbox: "Nowhere" });
    expect(await keys()).toEqual(["INBOX/3"]);
    expect(callsTo("mail/sync-request")).toHaveLength(1);
  });

  it("sweeps out rows of messages the engine cache no longer holds and replays the rest", async () => {
    await signIn();
    await syncFolder("INBOX", "all");
    await putRows([
      { key: "INBOX/1", mailbox: "INBOX", uid: 1, body_keywords: "quince" },
      { key: "INBOX/99", mailbox: "INBOX", uid: 99, body_keywords: "gone" },
      { key: "Gone/5", mailbox: "Gone", uid: 5, body_keywords: "gone" },
      { key: "INBOX/2", mailbox: "INBOX", uid: 2, pending_enrichment: true },
    ]);
    offlineMode.value = true;
    expect(await runStaleSweep()).toEqual({ scanned: 0, pruned: 0, folders: 0 });
    offlineMode.value = false;
    expect(await runStaleSweep()).toEqual({ scanned: 4, pruned: 2, folders: 2 });
    expect(await keys()).toEqual(["INBOX/1", "INBOX/2"]);
    expect(await replayEnrichmentToWasm()).toBe(1);
    await waitFor(() => !enrichBusy.value, "the enrichment queue");
    expect(searchIndex<{ uid: string }>({ query: "quince" }).map((h) => h.uid)).toEqual(["1"]);
    expect(await replayEnrichmentToWasm()).toBe(0);
  });
});
