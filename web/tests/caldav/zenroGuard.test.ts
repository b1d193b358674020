// The reserved paths never reach the server: the guard refuses them before
// sending, and the clean-up removes server mailboxes leaked under them
// (the test server's user "rhea" has some).
import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it } from "vitest";
import { installCaldavIntegrations } from "../../src/calendar/caldav/install";
import { installZenroGuard } from "../../src/calendar/caldav/zenroGuard";
import { useCalendarStore } from "../../src/calendar/store";
import { getZENROClient } from "../../src/core/client";
import { useContactsStore } from "../../src/contacts/store";
import { useEngine } from "../helpers/engineFiles";
import { sentItems, signInMail } from "../helpers/mailSession";
import { useZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const LEAKED = [
  "__caldav__/acc-1/personal",
  "__caldav__/acc-1/personal/old",
  "__carddav__/acc-1/Ym9vaw",
];

const folders = () => [...server().mail.account("rhea").folders.keys()];
const leakedLeft = () => folders().filter((f) => f.startsWith("__"));
const ops = () =>
  sentItems(server()).map((item) => [item.tag, item.attrs.mailbox ?? item.attrs.folder ?? ""]);

beforeEach(async () => {
  await signInMail(server(), { user: "rhea", password: "rhea-pass" });
  setActivePinia(createPinia());
  installCaldavIntegrations();
});

/** The first action of the contacts store installs the guard; resolves after its clean-up. */
async function guardInstalled(): Promise<void> {
  useContactsStore().clearError();
  // The same client's clean-up, already under way.
  await installZenroGuard(getZENROClient());
}

describe("ZENRO guard", () => {
  it("removes leaked mailboxes of both prefixes, children first, and keeps the others", async () => {
    expect(leakedLeft()).toEqual(LEAKED);
    await guardInstalled();
    expect(folders()).toEqual(["INBOX", "Calendar", "Contacts"]);
    const removals = sentItems(server(), "mailboxRemove").map((i) => [
      i.attrs.mailbox,
      i.attrs.children,
    ]);
    // The parents the listing shows as paths alone are tried too; the server has none.
    expect(removals).toEqual([
      ["__caldav__/acc-1/personal/old", "yes"],
      ["__caldav__/acc-1/personal", "yes"],
      ["__carddav__/acc-1/Ym9vaw", "yes"],
      ["__caldav__/acc-1", "yes"],
      ["__carddav__/acc-1", "yes"],
    ]);
    const filters = sentItems(server(), "mailboxList").map((i) => [
      i.attrs.filter,
      i.attrs.pureFolder,
    ]);
    expect(filters).toEqual(
      ["__caldav__/", "__carddav__/"].flatMap((p) =>
        ["%", "%/%", "%/%/%"].map((pattern) => [p + pattern, "no"]),
      ),
    );
  });

  it("closes the four handles of a mailbox in use and removes it on the second try", async () => {
    server().switches.mailboxRemoveInUse = 1;
    await guardInstalled();
    const first = "__caldav__/acc-1/personal/old";
    expect(
      ops()
        .filter(([op]) => op === "mailboxRemove" || op === "folderClose")
        .slice(0, 6),
    ).toEqual([
      ["mailboxRemove", first],
      ["folderClose", `${first}-MM-1`],
      ["folderClose", `${first}-MM-2`],
      ["folderClose", `${first}-CM-0`],
      ["folderClose", first],
      ["mailboxRemove", first],
    ]);
  });

  it("leaves a mailbox still in use after the retry, and its parent with it", async () => {
    server().switches.mailboxRemoveInUse = 2;
    await guardInstalled();
    expect(leakedLeft()).toEqual(["__caldav__/acc-1/personal", "__caldav__/acc-1/personal/old"]);
  });

  it("refuses a request naming a reserved mailbox before it is sent", async () => {
    await guardInstalled();
    server().requests.length = 0;
    for (const mailbox of ["__carddav__/acc-1/Ym9vaw", "__caldav__/acc-1/work"]) {
      await expect(
        getZENROClient().request("folderOpen", { folder: "h", mailbox }),
      ).rejects.toThrow(`External-account path blocked from ZENRO (${mailbox})`);
    }
    expect(server().requests).toEqual([]);
    // Other mailboxes still go through.
    await getZENROClient().request("mailboxList", { filter: "INBOX" });
    expect(sentItems(server()).map((i) => i.tag)).toEqual(["mailboxList"]);
  });

  it("fails a single occurrence's change or removal on an external calendar and sends nothing", async () => {
    await guardInstalled();
    const calendar = useCalendarStore();
    const path = "__caldav__/acc-1/work";
    const occurrence = {
      uid: "series-1",
      dtStart: "20260121T090000",
      dtEnd: "20260121T100000",
      allDay: false,
      mailbox: path,
    };
    calendar.events = [occurrence];
    server().requests.length = 0;
    const blocked = `External-account path blocked from ZENRO (${path})`;
    await expect(calendar.updateEventInstance(occurrence, "20260121T090000", path)).rejects.toThrow(
      blocked,
    );
    await expect(calendar.deleteEventInstance("series-1", "20260121T090000")).rejects.toThrow(
      blocked,
    );
    expect(calendar.error).toBe(blocked);
    expect(sentItems(server()).filter((i) => i.attrs.mailbox?.startsWith("__"))).toEqual([]);
    expect(sentItems(server()).map((i) => i.tag)).not.toContain("calendarPublish");
  });
});
