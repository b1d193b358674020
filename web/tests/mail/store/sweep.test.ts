import { describe, expect, it, vi } from "vitest";
import { watch } from "vue";
import { addDatedMessages } from "../../../../testing/zenro-server/mailSync.mjs";
import { getZENROClient } from "../../../src/core/client";
import { provideClientServices } from "../../../src/core/services";
import { indexEmails } from "../../../src/mail/cache/engineIndex";
import { getFolderMeta, setFolderMeta } from "../../../src/mail/cache/mailCache";
import { initSyncSettingsFromPrefs } from "../../../src/mail/sync";
import { sentItems } from "../../helpers/mailSession";
import { useMailStoreSession } from "./session";

const { server, mail, folderOf, signIn, frame, waitFor } = useMailStoreSession();

/** The mailbox of each mailboxSync sent, with the position it asked from. */
const syncsSent = () =>
  sentItems(server(), "mailboxSync").map((i) => [
    i.attrs.folder.replace(/-MM-\d+$/, ""),
    i.attrs.syncID,
  ]);

async function signInWithSettings() {
  const store = await signIn();
  initSyncSettingsFromPrefs(
    JSON.stringify({
      enabled: true,
      folders: [{ folder: "Work", enabled: true, timeframe: "all", liveEnrichment: true }],
    }),
  );
  await store.loadMailboxes();
  await store.loadEmails("Junk");
  await waitFor(() => sentItems(server(), "mailboxSync").length > 0, "Junk's own sync");
  await frame();
  server().requests.length = 0;
  return store;
}

describe("the sign-in sweep", () => {
  it("syncs INBOX and the live-enrichment folders once, and reports syncing then done", async () => {
    const store = await signInWithSettings();
    const statuses: string[] = [];
    const stop = watch(
      () => store.syncStatus,
      (s) => statuses.push(s),
      { flush: "sync" },
    );
    await Promise.all([store.syncAllCachedFolders(), store.syncAllCachedFolders()]);
    stop();
    expect(statuses).toEqual(["syncing", "done"]);
    expect(syncsSent().sort()).toEqual([
      ["INBOX", "0"],
      ["Work", "0"],
    ]);
    expect((await getFolderMeta("INBOX"))?.syncID).toBe(String(folderOf("INBOX").seq));
  });

  it('a forgotten position ("unknown mailbox sync ID") runs the folder again from the start', async () => {
    const store = await signInWithSettings();
    indexEmails("INBOX", [{ uid: "1", flags: [] }]);
    await setFolderMeta("INBOX", { lastSync: 1, syncID: "999" });
    await store.syncAllCachedFolders();
    await waitFor(
      () => syncsSent().filter(([f]) => f === "INBOX").length === 2,
      "the second run of INBOX",
    );
    expect(syncsSent().filter(([f]) => f === "INBOX")).toEqual([
      ["INBOX", "999"],
      ["INBOX", "0"],
    ]);
  });

  it('a recovered session ("Session recovered — retry request") runs the folders again', async () => {
    const store = await signInWithSettings();
    provideClientServices({
      getStoredCredentials: () => ({ server: server().url, username: "ann", password: "ann-pass" }),
    });
    server().dropSession(getZENROClient().getSessionId());
    await store.syncAllCachedFolders();
    expect(store.syncStatus).toBe("done");
    const synced = async (folder: string) =>
      (await getFolderMeta(folder))?.syncID === String(folderOf(folder).seq);
    for (const folder of ["INBOX", "Work"]) {
      await waitFor(() => syncsSent().some(([f]) => f === folder), `the rerun of ${folder}`);
      await vi.waitFor(async () => expect(await synced(folder)).toBe(true));
    }
  });

  it("syncs at most 8 folders at a time", async () => {
    const folders = Array.from({ length: 11 }, (_, i) => `Project ${i + 1}`);
    for (const path of folders) mail().createFolder("ann", path);
    const store = await signIn();
    initSyncSettingsFromPrefs(
      JSON.stringify({
        enabled: true,
        folders: folders.map((folder) => ({ folder, enabled: true, liveEnrichment: true })),
      }),
    );
    await store.loadMailboxes();
    // INBOX is the open folder here: the sweep leaves it to the folder's own load.
    // Long enough for all eight to be sent before the first answer, also on a busy machine.
    server().switches.opHoldMs.mailboxSync = 1000;
    server().requests.length = 0;
    await store.syncAllCachedFolders();
    expect(
      syncsSent()
        .map(([f]) => f)
        .sort(),
    ).toEqual(folders.sort());
    expect(server().opPeaks.mailboxSync).toBe(8);
  });

  it("the sync for search follows the server until it has no more", async () => {
    const store = await signIn();
    addDatedMessages(mail(), folderOf("Work"), 620);
    expect(await store.syncFolderForSearch("Work")).toBe(true);
    expect(syncsSent().map(([f]) => f)).toEqual(["Work", "Work"]);
    expect(await getFolderMeta("Work")).toMatchObject({
      messageCount: 620,
      syncID: String(folderOf("Work").seq),
    });
  });
});

describe("conversation mode", () => {
  it("reads the sent folder once per page life and rebuilds threads when the list changes", async () => {
    const store = await signIn({ cache: false });
    await store.loadEmails("INBOX");
    await store.toggleConversationMode();
    const built = store.conversationThreads.length;
    expect(built).toBeGreaterThan(0);
    const sentReads = () =>
      sentItems(server(), "folderOpen").filter((i) => i.attrs.mailbox === "Sent Items");
    expect(sentReads()).toHaveLength(1);
    await store.toggleConversationMode();
    expect(store.conversationThreads).toEqual([]);
    await store.toggleConversationMode();
    expect(sentReads()).toHaveLength(1);

    store.applyMailboxUpdate("INBOX", {
      mode: "added",
      uid: "500",
      email: { ...store.emails[0], uid: "500", subject: "A new thread", messageId: "new@x" },
    });
    await frame();
    expect(store.conversationThreads.length).toBe(built + 1);
  });
});
