// The desktop program's mail cache filled by online use: a folder opened
// against the test server ends up in the engine cache and its folder file,
// which is what an offline start reads.
import { existsSync, readdirSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { addDatedMessages } from "../../../../testing/zenro-server/mailSync.mjs";
import { setCacheUsername } from "../../../src/mail/cache/cacheUser";
import {
  closeDesktopCache,
  folderFileName,
  getDesktopCachedEmails,
  getDesktopFolderMeta,
  initDesktopCache,
  saveDesktopCache,
} from "../../../src/mail/cache/desktopCache";
import {
  clearNoopSyncCache,
  getClientID,
  initSyncSettingsFromPrefs,
  syncSingleFolder,
  useSyncProgress,
} from "../../../src/mail/sync";
import { installFakeCacheFiles } from "../../helpers/fakeCacheFiles";
import { sentItems } from "../../helpers/mailSession";
import { useMailStoreSession } from "../store/session";

const { server, mail, folderOf, signIn, waitFor } = useMailStoreSession();

let files: ReturnType<typeof installFakeCacheFiles>;

beforeEach(() => {
  files = installFakeCacheFiles();
});

afterEach(async () => {
  await closeDesktopCache();
  files.remove();
});

/** Signs ann in as the desktop program does: the cache user set and her cache files loaded. */
async function signInDesktop() {
  const store = await signIn({ cache: false });
  setCacheUsername("ann");
  expect(await initDesktopCache("ann")).toBe(true);
  initSyncSettingsFromPrefs(JSON.stringify({ enabled: true }));
  return store;
}

/** Two messages of this week beside the fixture's older ones. */
const recentInbox = () =>
  addDatedMessages(mail(), folderOf("INBOX"), 2, { days: 3, subject: (i) => `Recent ${i}` })
    .map((m) => String(m.uid))
    .sort();

const cachedUids = (folder: string) =>
  getDesktopCachedEmails(folder)
    .map((e) => String(e.uid))
    .sort();

describe("the desktop cache during online use", () => {
  it("holds an opened folder's messages of the time frame, in its file too", async () => {
    const recent = recentInbox();
    const store = await signInDesktop();
    await store.loadEmails("INBOX");
    expect(store.emails.length).toBe(4);
    await waitFor(() => useSyncProgress().status === "complete", "the background sync", 20000);
    // The fixture's January messages are older than the default three months.
    expect(cachedUids("INBOX")).toEqual(recent);
    // Filled from the cache's own position, not from the server's current one.
    expect(sentItems(server(), "folderBrowse")).toHaveLength(2);
    expect(sentItems(server(), "mailboxSync").map((i) => i.attrs.syncID)).toEqual(["0"]);
    expect(getDesktopFolderMeta("INBOX")?.syncID).toBe(String(folderOf("INBOX").seq));

    await saveDesktopCache();
    const dir = files.folderDir("ann");
    expect(existsSync(dir) && readdirSync(dir)).toContain(folderFileName("INBOX"));
    await closeDesktopCache();
    expect(await initDesktopCache("ann")).toBe(true);
    expect(cachedUids("INBOX")).toEqual(recent);
  });

  it("keeps the messages when the server forgot the cache's position, and adds the new ones", async () => {
    const recent = recentInbox();
    await signInDesktop();
    await syncSingleFolder("INBOX");
    expect(cachedUids("INBOX")).toEqual(recent);
    // A restarted server knows no position it handed out before.
    folderOf("INBOX").syncIds.clear();
    const [fresh] = addDatedMessages(mail(), folderOf("INBOX"), 1, { days: 0 });
    server().requests.length = 0;
    clearNoopSyncCache("INBOX");
    await syncSingleFolder("INBOX");
    const asked = sentItems(server(), "mailboxSync").map((i) => i.attrs.syncID);
    expect(asked[0]).not.toBe("0");
    expect(asked[1]).toBe("0");
    expect(cachedUids("INBOX")).toEqual([...recent, String(fresh.uid)].sort());
    expect(getDesktopFolderMeta("INBOX")).toMatchObject({
      syncID: String(folderOf("INBOX").seq),
      messageCount: 3,
      clientID: getClientID(),
    });
  });
});
