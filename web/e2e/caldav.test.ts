// @vitest-environment node
// External calendars and address books in Chromium through the program's
// real native commands, against a private Radicale: the stores' actions
// create, change and delete an event and a contact, and plain requests to
// Radicale's collections show each change; an edit made on Radicale shows
// after a refresh; a weekly series changed from its third occurrence keeps
// its rule and first date; a contact keeps what the editor does not show.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startRadicale, type Radicale } from "./radicale";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

const SHOTS = new URL("../../build/reports/screenshots/caldav/", import.meta.url).pathname;

let radicale: Radicale;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let calendarPath: string;
let bookPath: string;

const shot = (name: string) => page.screenshot({ path: SHOTS + name + ".png" });
const ics = (vevent: string) =>
  `BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//norva e2e//EN\r\n${vevent}END:VCALENDAR\r\n`;
/** What Radicale's calendar collection holds, as one iCalendar text. */
const calendarText = async () => (await radicale.request("GET", calendarPath)).text;
/** What Radicale's address book holds, as one vCard text, lines unfolded. */
const bookText = async () =>
  (await radicale.request("GET", bookPath)).text.replace(/\r?\n[ \t]/g, "");
const eventSummaries = () =>
  page.evaluate(() =>
    window.caldavPage.calendar.events
      .filter((e) => e.mailbox?.startsWith("__caldav__/"))
      .map((e) => e.summary),
  );
const contactNames = () =>
  page.evaluate(() => window.caldavPage.contacts.contacts.map((c) => c.name).sort());

beforeAll(async () => {
  radicale = await startRadicale();
  calendarPath = await radicale.makeCalendar("work", "Work", "#FF8800FF");
  bookPath = await radicale.makeAddressBook("friends", "Friends");
  harness = await startNativeHarness();
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 720, height: 640 } });
  await harness.installInto(context);
  page = await context.newPage();
  // The first visit compiles the page in Vite: slow on a loaded machine.
  await page.goto(`${origin}/e2e/caldav/index.html`, { timeout: 180000 });
  await page.waitForFunction(() => window.caldavPage !== undefined, null, { timeout: 180000 });
  const home = `${radicale.url}/${radicale.user}/`;
  await page.evaluate(
    async ({ home, user, password }) => {
      const p = window.caldavPage;
      await p.imap.addAccount({
        name: "Ann DAV",
        email: "ann@dav.test",
        username: user,
        password,
        caldav_url: home,
        carddav_url: home,
      });
      p.imapStore.accounts = await p.imap.listAccounts();
      // The calendar shows January 2027.
      p.calendar.currentDate = new Date(2027, 0, 13, 12);
      p.watchCaldavCalendars();
    },
    { home, user: radicale.user, password: radicale.password },
  );
  await page.waitForFunction(
    () =>
      window.caldavPage.calendar.availableCalendars.length === 1 &&
      window.caldavPage.contacts.folders.length === 1,
    null,
    { timeout: 60000 },
  );
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await radicale?.stop();
}, 30000);

describe(
  "external calendars and address books in Chromium against Radicale",
  { timeout: 120000 },
  () => {
    it("lists the calendar and the address book with their accounts, the calendar shown", async () => {
      const listed = await page.evaluate(() => ({
        calendars: window.caldavPage.calendar.availableCalendars.map((c) => c.name),
        books: window.caldavPage.contacts.folders.map((f) => [f.name, f.type]),
        enabled: localStorage.getItem("norva-caldav-enabled"),
        colors: window.caldavPage.discoveredCalendars.value.map((c) => c.color),
      }));
      expect(listed).toEqual({
        calendars: ["Work (Ann DAV)"],
        books: [["Friends (Ann DAV)", "contacts"]],
        enabled: expect.stringContaining(`${calendarPath}`),
        colors: ["#FF8800"],
      });
      await shot("discovered");
    });

    it("creates, changes and deletes an event, and shows an edit made on Radicale", async () => {
      const path = await page.evaluate(() => window.caldavPage.calendar.availableCalendars[0].path);
      const uid = await page.evaluate(
        (mailbox) =>
          window.caldavPage.calendar.createEvent(
            {
              uid: "",
              summary: "Planning",
              location: "Room 4",
              dtStart: "20270114T100000",
              dtEnd: "20270114T110000",
              allDay: false,
            },
            mailbox,
          ),
        path,
      );
      expect(uid).not.toBe("");
      expect(await calendarText()).toContain("SUMMARY:Planning");
      expect(await eventSummaries()).toEqual(["Planning"]);
      await shot("event-created");

      await page.evaluate(async (id) => {
        const { calendar } = window.caldavPage;
        const shown = calendar.events.find((e) => e.uid === id)!;
        await calendar.updateEvent({
          ...shown,
          summary: "Planning, moved",
          dtStart: "20270114T140000",
          dtEnd: "20270114T150000",
        });
      }, uid);
      const changed = await calendarText();
      expect(changed).toContain("SUMMARY:Planning\\, moved");
      expect(changed).not.toContain("SUMMARY:Planning\r\n");
      expect(await eventSummaries()).toEqual(["Planning, moved"]);

      // Someone else adds an event on the server.
      const put = await radicale.request(
        "PUT",
        calendarPath + "elsewhere.ics",
        ics(
          "BEGIN:VEVENT\r\nUID:elsewhere-1\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270120T080000Z\r\n" +
            "DTEND:20270120T090000Z\r\nSUMMARY:Set up elsewhere\r\nEND:VEVENT\r\n",
        ),
        "text/calendar; charset=utf-8",
      );
      expect(put.status).toBe(201);
      await page.evaluate(() => window.caldavPage.refreshCaldavEvents());
      expect((await eventSummaries()).sort()).toEqual(["Planning, moved", "Set up elsewhere"]);
      await shot("edited-on-radicale");

      await page.evaluate((id) => window.caldavPage.calendar.deleteEvent(id), uid);
      expect(await calendarText()).not.toContain("Planning");
      expect(await eventSummaries()).toEqual(["Set up elsewhere"]);
    });

    it("keeps a weekly event's rule and first date after an 'All events' change from its third occurrence", async () => {
      await radicale.request(
        "PUT",
        calendarPath + "weekly.ics",
        ics(
          "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270104T090000Z\r\n" +
            "DTEND:20270104T093000Z\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n",
        ),
        "text/calendar; charset=utf-8",
      );
      await page.evaluate(() => window.caldavPage.refreshCaldavEvents());
      const starts = await page.evaluate(() =>
        window.caldavPage.calendar.events.filter((e) => e.uid === "weekly-1").map((e) => e.dtStart),
      );
      expect(starts.length).toBeGreaterThanOrEqual(4);
      // The third occurrence, 18 January, is edited: later and longer, the whole series.
      await page.evaluate(async () => {
        const { calendar } = window.caldavPage;
        const third = calendar.events.filter((e) => e.uid === "weekly-1")[2];
        const day = third.dtStart.slice(0, 8);
        await calendar.updateEvent({
          ...third,
          summary: "Standup, later",
          dtStart: `${day}T113000`,
          dtEnd: `${day}T120000`,
        });
      });
      const stored = (await radicale.request("GET", calendarPath + "weekly.ics")).text;
      expect(stored).toContain("SUMMARY:Standup\\, later");
      expect(stored).toMatch(/RRULE:FREQ=WEEKLY;COUNT=6\r\n/);
      // The first date stays; the time of day and the length are the edited ones.
      const edited = new Date(2027, 0, 18, 11, 30).toISOString().slice(11, 16).replace(":", "");
      expect(stored).toContain(`DTSTART:20270104T${edited}00Z\r\n`);
      expect(stored).toMatch(/DTEND:20270104T\d{4}00Z\r\n/);
      const shown = await page.evaluate(() =>
        window.caldavPage.calendar.events.filter((e) => e.uid === "weekly-1").map((e) => e.summary),
      );
      expect(new Set(shown)).toEqual(new Set(["Standup, later"]));
      await shot("series-changed");
    });

    it("creates, changes and deletes a contact, keeping its nickname, middle name and photo", async () => {
      const photo = "iVBORw0KGgo=";
      await radicale.request(
        "PUT",
        bookPath + "dora.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nFN:Dora Dav\r\nN:Dav;Dora;Maria;;\r\n" +
          `NICKNAME:Dee\r\nEMAIL;TYPE=work:dora@dav.test\r\nPHOTO;ENCODING=b;TYPE=PNG:${photo}\r\nEND:VCARD\r\n`,
        "text/vcard; charset=utf-8",
      );
      await page.evaluate(() =>
        window.caldavPage.contacts.selectFolder(window.caldavPage.contacts.folders[0]),
      );
      expect(await contactNames()).toEqual(["Dora Dav"]);
      expect(
        await page.evaluate(() => {
          const { error, contacts } = window.caldavPage.contacts;
          return { error, photo: contacts[0].photo, middleName: contacts[0].middleName };
        }),
      ).toEqual({ error: null, photo: `data:image/png;base64,${photo}`, middleName: "Maria" });

      const created = await page.evaluate(() =>
        window.caldavPage.contacts.createContact({
          firstName: "Finn",
          lastName: "Dav",
          emails: [{ type: "home", value: "finn@dav.test" }],
        }),
      );
      expect(await bookText()).toContain("FN:Finn Dav");
      await expect.poll(contactNames, { timeout: 20000 }).toEqual(["Dora Dav", "Finn Dav"]);
      await shot("contacts");

      await page.evaluate(() =>
        window.caldavPage.contacts.updateContact("dora-1", {
          displayName: "Dora D.",
          firstName: "Dora",
          lastName: "Dav",
          emails: [{ type: "work", value: "dora@dav.test" }],
          notes: "Met in June",
        }),
      );
      const card = (await radicale.request("GET", bookPath + "dora.vcf")).text.replace(
        /\r?\n[ \t]/g,
        "",
      );
      expect(card).toContain("FN:Dora D.");
      expect(card).toContain("NOTE:Met in June");
      expect(card).toContain("NICKNAME:Dee");
      expect(card).toMatch(/N:Dav;Dora;Maria;/);
      expect(card).toMatch(new RegExp(`PHOTO;[^:]*TYPE=PNG[^:]*:${photo}`));

      await page.evaluate((uid) => window.caldavPage.contacts.deleteContact(uid), created);
      expect(await bookText()).not.toContain("Finn Dav");
      // The refetches after each write may still be under way: the last one wins.
      await expect.poll(contactNames, { timeout: 20000 }).toEqual(["Dora D."]);
      await shot("contact-changed");
    });
  },
);
