import { describe, expect, it } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { runCleanups } from "../../src/core/cleanup";
import {
  clearStoredCredentials,
  getStoredCredentials,
  setPasswordMode,
  storeCredentials,
} from "../../src/core/credentials";
import { getHelperStatus, probeHelperStatus, resetHelperStatus } from "../../src/core/helperProbes";
import { mailboxListCached } from "../../src/core/mailboxAdmin";
import {
  arePrefsLoaded,
  getAllMailboxSorts,
  getMailboxSort,
  readPrefs,
  setMailboxSortLocal,
} from "../../src/core/prefs";
import { provideClientServices } from "../../src/core/services";
import { cleanupSession } from "../../src/core/sessionState";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

describe("logout", () => {
  it("leaves nothing of the user in this issue's modules", async () => {
    provideClientServices({ resetHelperStatus, getStoredCredentials });
    window.NORVA_DESKTOP = true;
    try {
      setPasswordMode("session");
      const client = initZENROClient({ baseUrl: server().url });
      await client.login("ann", "ann-pass");
      storeCredentials(server().url, "ann", "ann-pass");
      await readPrefs();
      setMailboxSortLocal("INBOX", { field: "SUBJECT", order: "asc" });
      await mailboxListCached({ filter: "*" });
      await probeHelperStatus();

      // What sign-out does: the session's own clean-up, the registry, the
      // logout event and forgetting the password.
      cleanupSession();
      await runCleanups();
      window.dispatchEvent(new Event("norva-zenro-logout"));
      clearStoredCredentials();

      expect(arePrefsLoaded()).toBe(false);
      expect(getAllMailboxSorts()).toEqual({});
      expect(getMailboxSort("INBOX")).toEqual({ field: "INTERNALDATE", order: "desc" });
      expect(getHelperStatus()).toEqual({
        emailIndex: null,
        fileIndex: null,
        sharingDb: null,
        zoom: null,
      });
      expect(getStoredCredentials()).toBeNull();
      const lists = () =>
        server()
          .syncBodies()
          .filter((b) => b.includes("<mailboxList "));
      const before = lists().length;
      await mailboxListCached({ filter: "*" });
      expect(lists()).toHaveLength(before + 1);
    } finally {
      delete window.NORVA_DESKTOP;
    }
  });
});
