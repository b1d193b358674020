import { describe, expect, it, vi } from "vitest";
import { addDatedMessages } from "../../../../testing/zenro-server/mailSync.mjs";
import { runCleanups } from "../../../src/core/cleanup";
import { getZENROClient } from "../../../src/core/client";
import { provideClientServices } from "../../../src/core/services";
import { offlineMode } from "../../../src/offline/gate";
import { cacheEmails, getCachedEmails, setFolderMeta } from "../../../src/mail/cache/mailCache";
import { sentItems } from "../../helpers/mailSession";
import { useMailStoreSession } from "./session";

const { server, folderOf, signIn, mailOps, frame, waitFor } = useMailStoreSession();

const uids = (list: Array<{ uid: string }>) => list.map((e) => e.uid);

/** A cached summary as the caches keep it. */
const cachedRow = (uid: string, subject = `Cached ${uid}`) => ({
  uid,
  folder: "INBOX",
  from: "Old <old@example.test>",
  to: "ann@example.test",
  toList: [],
  ccList: [],
  subject,
  date: new Date(2024, 0, Number(uid) % 28).toISOString(),
  size: 10,
  flags: ["Seen"],
  read: true,
  flagged: false,
  hasAttachment: false,
  answered: false,
  forwarded: false,
});

describe("loading a folder", () => {
  it("shows the spinner while the first page loads from the server", async () => {
    const store = await signIn({ cache: false });
    const load = store.loadEmails("INBOX");
    await waitFor(() => store.loading, "the spinner");
    await load;
    expect(store.loading).toBe(false);
    expect(uids(store.emails).sort()).toEqual(["1", "2"]);
    expect(store.cacheMode).toBe(false);
    const browse = sentItems(server(), "folderBrowse")[0];
    expect(browse.children[0].attrs).toMatchObject({ from: "0", till: "49" });
  });

  // [what fails, op, its error text, the store's error, encrypted]
  const failures: Array<[string, string, string, string | null, boolean]> = [
    ["a browse", "folderBrowse", "mailbox is busy", "mailbox is busy", false],
    ["a browse failing without a text", "folderBrowse", "", "Unknown error", false],
    ["a locked mailbox", "folderOpen", "no access to encrypted mailbox", null, true],
  ];
  it.each(failures)("%s sets the error text and ends loading", async (_n, op, text, err, enc) => {
    const store = await signIn({ cache: false });
    server().switches.opErrorText[op] = text;
    await store.loadEmails("Work");
    expect(store.error).toBe(err);
    expect(store.encryptedMailboxError).toBe(enc);
    expect(store.loading).toBe(false);
  });

  it('a failure without any message sets "Failed to load emails"', async () => {
    const store = await signIn({ cache: false });
    const client = getZENROClient();
    const request = client.request.bind(client);
    vi.spyOn(client, "request").mockImplementation((op, ...rest) =>
      op === "folderBrowse" ? Promise.reject(new Error("")) : request(op, ...rest),
    );
    await store.loadEmails("Work");
    expect(store.error).toBe("Failed to load emails");
    expect(store.loading).toBe(false);
  });

  it('after "Session recovered — retry request" the folder loads again, forced', async () => {
    const store = await signIn({ cache: false });
    provideClientServices({
      getStoredCredentials: () => ({ server: server().url, username: "ann", password: "ann-pass" }),
    });
    server().dropSession(getZENROClient().getSessionId());
    await store.loadEmails("Sent Items");
    expect(store.error).toBeNull();
    await waitFor(() => store.emails.length === 1 && !store.loading, "the second load");
    expect(store.error).toBeNull();
    expect(store.emails[0].folder).toBe("Sent Items");
    const opens = sentItems(server(), "folderOpen").filter((i) => i.attrs.mailbox === "Sent Items");
    expect(opens).toHaveLength(2);
  });

  it("loadMore reads the next page once, after a pause, and sets its error when that fails", async () => {
    addDatedMessages(server().mail, folderOf("INBOX"), 60);
    const store = await signIn({ cache: false });
    await store.loadEmails("INBOX");
    expect(store.emails).toHaveLength(50);
    server().requests.length = 0;
    store.loadMore();
    store.loadMore();
    expect(sentItems(server(), "folderBrowse")).toEqual([]);
    await waitFor(() => store.emails.length === 62, "the second page");
    const pages = sentItems(server(), "folderBrowse").map((i) => i.children[0].attrs);
    expect(pages).toEqual([expect.objectContaining({ from: "50", till: "99" })]);
    expect(new Set(uids(store.emails)).size).toBe(62);
    expect(store.totalEmailCount).toBe(62);

    server().switches.opErrorText.folderBrowse = "mailbox is busy";
    store.loadMore();
    await waitFor(() => store.error !== null, "the failed page");
    expect(store.error).toBe("mailbox is busy");
    expect(store.emails).toHaveLength(62);
  });

  it("a failing tree listing sets its error text", async () => {
    const store = await signIn({ cache: false });
    server().switches.opErrorText.mailboxList = "listing refused";
    await store.loadMailboxes();
    expect(store.error).toBe("listing refused");
    delete server().switches.opErrorText.mailboxList;
    store.error = null;
    await store.loadMailboxes();
    expect(store.error).toBeNull();
    expect(store.mailboxes.map((n) => n.path)).toContain("INBOX");
  });

  it("a changed UIDValidity clears the cached folder and loads positions 0..49", async () => {
    const store = await signIn();
    await cacheEmails("INBOX", [cachedRow("77", "Stale")]);
    await setFolderMeta("INBOX", { uidValidity: 5, lastSync: 1, syncID: "0" });
    const shown: string[][] = [];
    const load = store.loadEmails("INBOX");
    await waitFor(() => store.emails.length > 0, "the cached list");
    shown.push(uids(store.emails));
    await load;
    shown.push(uids(store.emails).sort());
    expect(shown).toEqual([["77"], ["1", "2"]]);
    expect(store.cacheMode).toBe(false);
    const browse = sentItems(server(), "folderBrowse")[0];
    expect(browse.children[0].attrs).toMatchObject({ from: "0", till: "49" });
    const cached = (await getCachedEmails("INBOX", 100)).map((e) => String(e.uid));
    expect(cached).not.toContain("77");
  });

  it("the same UIDValidity keeps the cached list and syncs in the background", async () => {
    const store = await signIn();
    await cacheEmails("INBOX", [cachedRow("1"), cachedRow("2")]);
    await setFolderMeta("INBOX", {
      uidValidity: folderOf("INBOX").uidValidity,
      lastSync: 1,
      syncID: "0",
    });
    await store.loadEmails("INBOX");
    expect(store.cacheMode).toBe(true);
    expect(store.cachedEmailCount).toBe(2);
    expect(mailOps()).not.toContain("folderBrowse");
    await waitFor(
      () => mailOps().includes("mailboxSync"),
      "the background sync " + mailOps().join(),
    );
  });

  it("drops a load during another; a forced reload keeps the list and refreshes the counts", async () => {
    const store = await signIn({ cache: false });
    await store.loadMailboxes();
    const first = store.loadEmails("INBOX");
    const second = store.loadEmails("Work");
    await Promise.all([first, second]);
    expect(store.currentFolder).toBe("INBOX");
    expect(uids(store.emails).sort()).toEqual(["1", "2"]);

    server().mail.addMessage(folderOf("INBOX"), { eml: "lunch.eml" });
    server().requests.length = 0;
    const before = store.emails;
    await store.loadEmails("INBOX", true);
    await frame();
    expect(store.emails).toBe(before);
    expect(mailOps()).toEqual(["folderClose", "folderOpen"]);
    expect(store.currentMailbox?.messages).toBe(3);
  });

  it("in the offline mode a folder opens from the cache and the server hears nothing", async () => {
    const store = await signIn();
    await cacheEmails("Work", [cachedRow("5"), cachedRow("6")]);
    server().requests.length = 0;
    offlineMode.value = true;
    await store.loadEmails("Work");
    expect(uids(store.emails).sort()).toEqual(["5", "6"]);
    await store.loadEmails("Junk");
    expect(store.emails).toEqual([]);
    await store.loadMailboxes();
    await frame();
    expect(server().syncBodies()).toEqual([]);
  });

  it("leaves nothing of the previous user after the logout clean-up", async () => {
    const store = await signIn({ cache: false });
    await store.loadMailboxes();
    await store.loadEmails("INBOX");
    store.selectEmail("1");
    expect(store.emails.length).toBe(2);
    await runCleanups();
    expect(store.emails).toEqual([]);
    expect(store.mailboxes).toEqual([]);
    expect(store.selectedEmailUid).toBeNull();

    const again = await signIn({ user: "cora@example.test", password: "cora-pass", cache: false });
    await again.loadEmails();
    expect(again.currentFolder).toBe("INBOX");
    expect(again.emails).toEqual([]);
  });
});
