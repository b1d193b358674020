import { describe, expect, it } from "vitest";
import { initZENROClient } from "../../src/core/client";
import {
  emptyMailbox,
  ensureStandardMailboxes,
  mailboxCreate,
  mailboxListCached,
  mailboxRemove,
  mailboxRename,
  mailboxSubListCached,
} from "../../src/core/mailboxAdmin";
import { clearPrefsCache, readPrefs } from "../../src/core/prefs";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer, type ZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

type Spec = Parameters<ZenroServer["mail"]["load"]>[1];
const folders = () => server().mail.account("ann").folders;
const paths = () => [...folders().keys()];

async function signedIn(account: Spec & { prefs?: Record<string, string> } = {}) {
  window.dispatchEvent(new Event("norva-zenro-logout"));
  const { prefs, ...mail } = account;
  const user = server().users.get("ann") as unknown as Record<string, unknown>;
  delete user.prefs;
  if (prefs) user.prefs = prefs;
  if (mail.folders) server().mail.load("ann", mail);
  const client = initZENROClient({ baseUrl: server().url });
  await client.login("ann", "ann-pass");
  clearPrefsCache();
  await readPrefs();
  server().requests.length = 0;
  return client;
}

/** The ops of the sync requests sent since sign-in, with their attributes. */
const sent = (op: string) =>
  server()
    .syncBodies()
    .filter((b) => b.includes("<" + op + " "));

describe("mailbox administration", () => {
  it("answers list calls from the cache until the layout changes", async () => {
    await signedIn();
    const first = await mailboxListCached({ filter: "*", pureFolder: "yes" });
    const second = await mailboxListCached({ pureFolder: "yes", filter: "*" });
    expect(second).toBe(first);
    expect(sent("mailboxList")).toHaveLength(1);
    await mailboxSubListCached();
    await mailboxSubListCached({});
    expect(sent("mailboxSubList")).toHaveLength(1);

    expect(await mailboxRename("Notes", "Jottings")).toBe(true);
    await mailboxListCached({ filter: "*", pureFolder: "yes" });
    await mailboxSubListCached();
    expect(sent("mailboxList")).toHaveLength(2);
    expect(sent("mailboxSubList")).toHaveLength(2);
    expect(paths()).toContain("Jottings");

    for (const event of ["norva-zenro-session-unrecoverable", "norva-zenro-logout"]) {
      window.dispatchEvent(new Event(event));
      await mailboxListCached({ filter: "*", pureFolder: "yes" });
    }
    expect(sent("mailboxList")).toHaveLength(4);
  });

  it("does not cache a failing list and passes its error on", async () => {
    await signedIn();
    server().switches.opErrorText = { mailboxList: "Listing refused" };
    await expect(mailboxListCached({ filter: "*" })).rejects.toThrow("Listing refused");
    server().switches.opErrorText = {};
    await mailboxListCached({ filter: "*" });
    expect(sent("mailboxList")).toHaveLength(2);
  });

  it("answers false for failed changes, without throwing", async () => {
    await signedIn({ folders: ["INBOX", "Work", "Work/Old"] });
    expect(await mailboxCreate("Work")).toBe(false);
    expect(await mailboxRemove("Work")).toBe(false);
    expect(await mailboxRename("Nowhere", "Else")).toBe(false);
    expect(await emptyMailbox("Nowhere")).toBe(false);
    expect(await mailboxRemove("Work", true)).toBe(true);
    expect(paths()).toEqual(["INBOX"]);
    expect(await mailboxCreate("Projects", "IPF.Task")).toBe(true);
    expect(folders().get("Projects")?.mailboxClass).toBe("IPF.Task");
  });

  it("empties the trash named in the preferences when no mailbox is given", async () => {
    await signedIn({
      folders: ["INBOX", { path: "Deleted Items", messages: [{ eml: "welcome.eml" }] }],
      prefs: { TrashBox: "<TrashBox>Deleted Items</TrashBox>" },
    });
    const before = await mailboxListCached({ filter: "*" });
    expect(await emptyMailbox()).toBe(true);
    expect(folders().get("Deleted Items")?.messages).toEqual([]);
    expect(await mailboxListCached({ filter: "*" })).toBe(before);
  });

  it("creates only the standard mailboxes that are missing, with their classes", async () => {
    await signedIn({
      folders: ["INBOX", "Drafts", "Sent", "Trash", "Calendar", "Contacts", "Tasks"],
      prefs: { SentBox: "<SentBox>Sent</SentBox>" },
    });
    await ensureStandardMailboxes();
    const creates = sent("mailboxCreate");
    expect(creates).toHaveLength(1);
    expect(creates[0]).toMatch(/<mailboxCreate mailbox="Notes" mailboxClass="IPF.StickyNote" id=/);
    expect(folders().get("Notes")?.mailboxClass).toBe("IPF.StickyNote");
  });

  it("goes on after a failed creation and lists with the standard parameters", async () => {
    await signedIn({ folders: ["INBOX"] });
    server().switches.opErrorText = { mailboxCreate: "Quota exceeded" };
    await ensureStandardMailboxes();
    expect(sent("mailboxCreate")).toHaveLength(7);
    expect(sent("mailboxList")[0]).toMatch(/<mailboxList filter="%" pureFolder="yes" id=/);
  });
});
