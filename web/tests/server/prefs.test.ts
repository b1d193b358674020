import { describe, expect, it } from "vitest";
import { initZENROClient } from "../../src/core/client";
import {
  arePrefsLoaded,
  clearPrefsCache,
  getAllMailboxSorts,
  getMailboxSort,
  getMailboxType,
  getPrefs,
  readPrefs,
  saveMailboxSort,
} from "../../src/core/prefs";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

async function signedIn() {
  const client = initZENROClient({ baseUrl: server().url });
  await client.login("ann", "ann-pass");
  return client;
}

/** Stores preferences for ann as the server keeps them (one XML element each). */
function serverPrefs(prefs: Record<string, string>) {
  const user = server().users.get("ann") as { prefs?: Record<string, string> };
  user.prefs = prefs;
}

describe("server preferences", () => {
  // First in the file: the change listener is installed once per page, on the
  // client of the first read.
  it("reads over the defaults, snapshots the map and re-reads it on prefsModified", async () => {
    serverPrefs({
      SentBox: "<SentBox>Sent</SentBox>",
      NorvaSignatures: "<NorvaSignatures>[]</NorvaSignatures>",
      QuarnSignatures: '<QuarnSignatures>[{"name":"old","text":"Regards"}]</QuarnSignatures>',
      QuarnContactsCardPrefs: "<QuarnContactsCardPrefs>compact</QuarnContactsCardPrefs>",
      presence:
        '<presence><subKey key="presence">away</subKey><subKey key="other">x</subKey></presence>',
    });
    const client = await signedIn();
    expect(arePrefsLoaded()).toBe(false);
    const prefs = await readPrefs();
    expect(prefs).toMatchObject({
      SentBox: "Sent",
      TrashBox: "Trash",
      NorvaSignatures: '[{"name":"old","text":"Regards"}]',
      NorvaContactsCardPrefs: "compact",
      CanonicalPresence: "away",
    });
    expect(arePrefsLoaded()).toBe(true);
    expect(getMailboxType("Sent")).toBe("sent");
    expect(getMailboxType("Sent Items")).toBe("folder");
    for (const key of ["norva-offline-prefs-ann", "norva-offline-prefs-last"]) {
      expect(JSON.parse(localStorage.getItem(key)!)).toEqual(prefs);
    }

    serverPrefs({ SentBox: "<SentBox>Outgoing</SentBox>" });
    server().pushAsync(client.getSessionId(), "<prefsModified/>");
    await waitFor(() => getPrefs().SentBox === "Outgoing", "the re-read");
    expect(getPrefs().NorvaSignatures).toBe("[]");
  });

  it("keeps the cache when the read fails", async () => {
    await signedIn();
    await readPrefs();
    server().switches.opErrorText = { prefsRead: "Preferences unavailable" };
    await expect(readPrefs()).rejects.toThrow("Preferences unavailable");
    expect(arePrefsLoaded()).toBe(true);
  });

  it("stores the sort table with escaped mailbox names and reads it back", async () => {
    await signedIn();
    serverPrefs({});
    await readPrefs();
    expect(getMailboxSort("INBOX")).toEqual({ field: "INTERNALDATE", order: "desc" });
    await saveMailboxSort('Say "hi" & <bye>', { field: "SUBJECT", order: "asc" });
    const body = server()
      .syncBodies()
      .find((b) => b.includes("prefsStore"))!;
    expect(body).toContain('<subKey key="Say &quot;hi&quot; &amp; &lt;bye&gt;">');
    expect(body).toContain('<subKey key="field">SUBJECT</subKey><subKey key="order">asc</subKey>');
    clearPrefsCache();
    expect(getAllMailboxSorts()).toEqual({});
    await readPrefs();
    expect(getMailboxSort('Say "hi" & <bye>')).toEqual({ field: "SUBJECT", order: "asc" });
  });

  it("takes the default sort from SortCol and DescSort", async () => {
    await signedIn();
    serverPrefs({ SortCol: "<SortCol> SIZE </SortCol>", DescSort: "<DescSort>no</DescSort>" });
    await readPrefs();
    expect(getMailboxSort("INBOX")).toEqual({ field: "SIZE", order: "asc" });
  });
});
