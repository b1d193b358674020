// In a file of its own: every store of a file keeps its window listeners.
import { describe, expect, it } from "vitest";
import { clearNoopSyncCache, useSyncProgress } from "../../../src/mail/sync";
import { sentItems } from "../../helpers/mailSession";
import { useMailStoreSession } from "./session";

const { server, mail, signIn, waitFor } = useMailStoreSession();

const syncedFolders = () =>
  sentItems(server(), "mailboxSync")
    .map((i) => i.attrs.folder.replace(/-MM-\d+$/, ""))
    .sort();
const openedFolders = () =>
  sentItems(server(), "folderOpen")
    .map((i) => i.attrs.mailbox)
    .sort();

describe("a recovered network", () => {
  it("syncs INBOX, Outgoing and the open server folder, never an open IMAP one", async () => {
    mail().createFolder("ann", "Outgoing");
    const store = await signIn();
    await store.loadMailboxes();
    await store.loadEmails("Work");
    await waitFor(() => syncedFolders().includes("Work"), "the folder's own sync");
    await waitFor(() => useSyncProgress().status !== "syncing", "the end of the folder's sync");

    // [the open folder, the folders synced]
    const cases: Array<[string, string[]]> = [
      ["Work", ["INBOX", "Outgoing", "Work"]],
      ["__imap__/acc/INBOX", ["INBOX", "Outgoing"]],
    ];
    for (const [open, expected] of cases) {
      store.currentFolder = open;
      clearNoopSyncCache();
      server().requests.length = 0;
      window.dispatchEvent(new CustomEvent("norva-zenro-network-recovered"));
      await waitFor(() => syncedFolders().length === expected.length, `the syncs with ${open}`);
      // The folders sync one after another: a further one would start at once.
      await new Promise((resolve) => setTimeout(resolve, 50));
      await waitFor(() => useSyncProgress().status !== "syncing", "the last sync");
      expect(syncedFolders()).toEqual(expected);
      expect(openedFolders().filter((f) => !expected.includes(f))).toEqual([]);
    }
  });
});
