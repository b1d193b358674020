import { beforeEach, describe, expect, it } from "vitest";
import { clearPrefsCache, readPrefs } from "../../../src/core/prefs";
import {
  deleteJob,
  loadJobs,
  upsertJob,
  type CleaningJob,
} from "../../../src/settings/cleaning/jobs";
import { matchEmail } from "../../../src/settings/cleaning/matching";
import { useEngine } from "../../helpers/engineFiles";
import { signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";
import { lastBody, signInSettings } from "../settingsSession";

const { server } = useZenroServer();
useEngine();

beforeEach(() => localStorage.clear());

describe("the stored job list", () => {
  it("survives a keyword holding the CDATA end and reads back from the server unchanged", async () => {
    await signInSettings(server());
    const jobs = await upsertJob({
      accountId: "acc",
      name: " Tricky ",
      keywords: ["a]]>b", "plain"],
      targetFolder: "Archive",
      lookbackDays: -3,
    });
    const saved = jobs[0];
    expect(saved).toMatchObject({
      name: "Tricky",
      enabled: true,
      sourceFolders: ["INBOX"],
      fields: ["from"],
      mode: "any",
      lookbackDays: 20,
    });
    expect(saved.id).toMatch(/^cj_[0-9a-z]{8}[0-9a-z]+$/);
    const body = lastBody(server(), "prefsStore");
    expect(body.startsWith("<QuarnCleaningJobs><![CDATA[[")).toBe(true);
    expect(body).toContain("a]]]]><![CDATA[>b");

    // Another start reads the server's copy.
    clearPrefsCache();
    await readPrefs();
    const [back] = await loadJobs();
    expect(back).toEqual(saved);
    const from = [{ name: "x a]]>b y", email: "s@x.test" }];
    const message = { uid: "1", mailbox: "INBOX", subject: "", from, to: [], cc: [] };
    expect(matchEmail(back, { msg: message as never })).toBe(true);

    const renamed = await upsertJob({ ...back, name: "Renamed" });
    expect(renamed.map((j) => j.name)).toEqual(["Renamed"]);
    expect(await deleteJob(back.id)).toEqual([]);
  });

  it("falls back to the local copy of the signed-in user only", async () => {
    await signInSettings(server());
    const [annsJob] = await upsertJob({ accountId: "acc", name: "Ann's", keywords: ["x"] });
    // The preference is gone or unreadable on the next start: ann keeps her jobs.
    for (const pref of ["", "{not json"]) {
      await signInSettings(server(), { QuarnCleaningJobs: pref });
      expect((await loadJobs()).map((j: CleaningJob) => j.id)).toEqual([annsJob.id]);
    }
    // mira has no jobs of her own and gets none of ann's.
    await signInMail(server(), { user: "mira", password: "mira-pass" });
    expect(await loadJobs()).toEqual([]);
  });
});
