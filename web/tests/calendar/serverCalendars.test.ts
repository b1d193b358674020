import { Blob as NodeBlob } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  acceptCalendarInvitation,
  calendarAccept,
  calendarCancel,
  calendarClose,
  calendarPublish,
  calendarRead,
  calendarUpdate,
  clearCalendarSessions,
  findCalendarFolders,
  findEvents,
  freeBusyRead,
  getCalendarColorIndex,
  getCalendarSession,
  getOpenCalendars,
  loadCalendarPreferences,
  processCalendarReply,
  saveCalendarPreferences,
  setCalendarColor,
  type CalendarEvent,
  type CalendarFolder,
} from "../../src/calendar/api";
import { clearCalendarColors } from "../../src/calendar/api/colors";
import { getZENROClient } from "../../src/core/client";
import { useEngine } from "../helpers/engineFiles";
import { sentItems, sentOps, signInMail } from "../helpers/mailSession";
import { useZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const JANUARY = { timeFrom: "20260101T000000", timeTill: "20260201T000000" };

beforeEach(async () => {
  clearCalendarSessions();
  clearCalendarColors();
  await signInMail(server());
});

const stored = (owner: string, path: string) =>
  server()
    .calendar.events(owner, path)
    .map((e) => ({
      uid: e.uid,
      ical: e.vevent.children.find((c) => c.tag === "uid")?.text,
      parts: e.parts.map((p) => `${p.name}:${p.bytes.toString("utf8")}`),
    }));

const outline = (nodes: CalendarFolder[]): unknown[] =>
  nodes.map((n) => (n.children ? [n.path, outline(n.children)] : n.path));

describe("calendar folders", () => {
  it("nests own calendars and groups subscribed ones by owner under Shared Folders", async () => {
    server().mail.createFolder("cara", { path: "Family", class: "IPF.Appointment", shared: true });
    server().calendar.addEvent("cara", "Family", {
      vevent: "<vevent><uid>f1</uid><dtstart>20260110T100000</dtstart></vevent>",
    });
    server().mail.account("ann").subscriptions.push("~cara/Family", "~cara/Gone", "Work");
    server().switches.listingErrors = { "~cara/Gone": "listing refused" };
    const tree = await findCalendarFolders();
    expect(outline(tree)).toEqual([
      ["Calendar", ["Calendar/Holidays"]],
      [
        "$shared$",
        [
          ["$shared:bob$", ["~bob/Calendar"]],
          ["$shared:cara$", ["~cara/Family"]],
        ],
      ],
    ]);
    expect(tree[0]).toMatchObject({ name: "Calendar", messages: 3, unseen: 2, owner: "ann" });
    expect(tree[0].children![0]).toMatchObject({ name: "Holidays", messages: 1, unseen: 0 });
    expect(tree[1]).toMatchObject({
      name: "Shared Folders",
      isSharedRoot: true,
      messages: 0,
      unseen: 2,
    });
    expect(tree[1].children![0]).toMatchObject({
      name: "bob",
      owner: "bob",
      isOwnerNode: true,
      messages: 0,
      unseen: 1,
    });
    expect(tree[1].children![0].children![0]).toMatchObject({
      name: "Calendar",
      owner: "bob",
      messages: 2,
      unseen: 1,
    });
    expect(
      sentItems(server(), "mailboxList").map((i) => [i.attrs.filter, i.attrs.mailboxClass]),
    ).toEqual([
      ["*", "IPF.Appointment"],
      ["~bob/Projects", undefined],
      ["~bob/Calendar", undefined],
      ["~cara/Family", undefined],
      ["~cara/Gone", undefined],
    ]);
  });

  it("keeps the own calendars when the subscriptions cannot be listed", async () => {
    server().switches.opErrorText = { mailboxSubList: "subscriptions unavailable" };
    expect(outline(await findCalendarFolders())).toEqual([["Calendar", ["Calendar/Holidays"]]]);
  });
});

describe("calendar handles", () => {
  it("numbers handles per calendar and starts again after clearing", async () => {
    expect(await getCalendarSession("Calendar")).toBe("Calendar-CM-1");
    expect(await getCalendarSession("Calendar")).toBe("Calendar-CM-1");
    expect(await getCalendarSession("Calendar/Holidays")).toBe("Calendar/Holidays-CM-2");
    expect(await getCalendarSession("Calendar", true)).toBe("Calendar-CM-3");
    expect(sentItems(server(), "calendarOpen")[0].attrs).toMatchObject({
      mailbox: "Calendar",
      calendar: "Calendar-CM-1",
      encrypted: "false",
    });
    expect([...getOpenCalendars().keys()].sort()).toEqual(["Calendar", "Calendar/Holidays"]);
    await calendarClose("Calendar/Holidays");
    expect([...getOpenCalendars().keys()]).toEqual(["Calendar"]);
    clearCalendarSessions();
    expect(getOpenCalendars().size).toBe(0);
    // The server still holds handle 1 open: the reopen answers that path.
    expect(await getCalendarSession("~bob/Calendar")).toBe("~bob/Calendar-CM-1");
  });

  it("closes and reopens after 'already opened'; a second such answer reaches the caller", async () => {
    server().switches.calendarAlreadyOpened = 1;
    const started = Date.now();
    expect(await getCalendarSession("Calendar")).toBe("Calendar-CM-1");
    expect(Date.now() - started).toBeGreaterThanOrEqual(45);
    expect(sentOps(server())).toEqual(["calendarOpen", "calendarClose", "calendarOpen"]);

    server().switches.calendarAlreadyOpened = 2;
    await expect(getCalendarSession("Calendar/Holidays")).rejects.toThrow(
      "calendar has already been opened",
    );
    expect(getOpenCalendars().has("Calendar/Holidays")).toBe(false);
  });

  const staleCases: Array<[string, () => Promise<unknown>]> = [
    ["findEvents", () => findEvents("Calendar", JANUARY)],
    ["calendarRead", () => calendarRead("Calendar", "1")],
    ["calendarPublish", () => calendarPublish("Calendar", newEvent())],
    ["calendarCancel", () => calendarCancel("Calendar", "3")],
  ];

  it.each(staleCases)(
    "repeats %s once on a fresh handle after 'has not been opened'",
    async (op, run) => {
      await getCalendarSession("Calendar");
      server().switches.calendarNotOpened = { [op]: 1 };
      await run();
      expect(sentItems(server(), op).map((i) => i.attrs.calendar)).toEqual([
        "Calendar-CM-1",
        "Calendar-CM-2",
      ]);
      expect(getOpenCalendars().get("Calendar")?.session).toBe("Calendar-CM-2");

      server().switches.calendarNotOpened = { [op]: 2 };
      await expect(run()).rejects.toThrow("calendar has not been opened");
    },
  );
});

function newEvent(extra: Partial<CalendarEvent> = {}): CalendarEvent {
  return {
    uid: "new-1@example.test",
    summary: "Kick-off",
    dtStart: "20260120T100000",
    dtEnd: "20260120T110000",
    allDay: false,
    ...extra,
  };
}

describe("reading events", () => {
  it("finds the events of a period in both reply shapes", async () => {
    const events = await findEvents("Calendar", JANUARY);
    expect(events.map((e) => [e.uid, e.itemUID, e.dtStart, e.dtEnd, e.allDay])).toEqual([
      ["standup-0112@example.test", "1", "20260112T090000", "20260112T091500", false],
      ["review-0113@example.test", "2", "20260113T140000", "20260113T153000", false],
      ["holiday-0115@example.test", "3", "20260115", "20260116", true],
    ]);
    expect(events[0]).toMatchObject({
      summary: "Standup",
      location: "Room 2",
      sequence: 2,
      busyStatus: "BUSY",
      calendar: "Calendar-CM-1",
    });
    expect(events[1]).toMatchObject({ userIsOrganizer: true, description: "Numbers & plans" });

    server().switches.findEventsShape = "bare";
    expect(await findEvents("Calendar", JANUARY)).toEqual(events);
  });

  it("passes the text filter, the limit and the compact UTC form", async () => {
    const found = await findEvents("Calendar", { ...JANUARY, filter: "REVIEW" });
    expect(found.map((e) => e.summary)).toEqual(["Budget review"]);
    expect(await findEvents("Calendar", { ...JANUARY, limit: 1 })).toHaveLength(1);
    const utc = await findEvents("Calendar", {
      timeFrom: "20260113T000000Z",
      timeTill: "20260114T000000Z",
    });
    expect(utc.map((e) => e.uid)).toEqual(["review-0113@example.test"]);
    expect(sentItems(server(), "findEvents")[0].attrs).toMatchObject({
      text: "REVIEW",
      timeFrom: "20260101T000000",
      timeTill: "20260201T000000",
    });
    expect(sentItems(server(), "findEvents")[1].attrs.limit).toBe("1");
  });

  it("reads the full event with its attachments and the stored item's XML", async () => {
    const event = await calendarRead("Calendar", "2");
    expect(event).toMatchObject({
      uid: "review-0113@example.test",
      summary: "Budget review",
      description: "Numbers & plans",
      dtStart: "20260113T140000",
      allDay: false,
      organizer: { name: "Ann Example", contact: "ann@example.test" },
      attendees: [
        {
          email: "bob@example.test",
          name: "Bob Second",
          role: "REQ-PARTICIPANT",
          partstat: "NEEDS-ACTION",
          rsvp: true,
        },
      ],
      alarms: [{ action: "DISPLAY", trigger: "-PT15M", description: "REMINDER" }],
      attachments: [
        { name: "budget.pdf", size: 15, type: "application", subType: "pdf", partId: "02" },
      ],
      calendar: "Calendar-CM-1",
    });
    expect(event?.iCalendarXml).toMatch(
      /^<iCalendar xmlns="urn:ietf:params:xml:ns:xcal"><vCalendar method="PUBLISH"><vevent organizer="yes"><uid>review-0113@example\.test<\/uid><summary>Budget review<\/summary><description>Numbers &amp; plans<\/description>/,
    );
    expect(sentItems(server(), "calendarRead")[0].attrs).toMatchObject({
      UID: "2",
      totalSizeLimit: "10000000",
    });
  });

  it("answers null for an item without a vevent, the server's text for a missing one", async () => {
    server().handlers.calendarRead = ({ id }) => `<calendarItem id="${id}"><EMail/></calendarItem>`;
    expect(await calendarRead("Calendar", "1")).toBeNull();
    delete server().handlers.calendarRead;
    await expect(calendarRead("Calendar", "99")).rejects.toThrow("calendar item not found");
  });
});

/** Uploads a file as the composer does; answers its upload id. */
async function upload(id: string, name: string, text: string) {
  const client = getZENROClient();
  const form = new FormData();
  form.append("fileData", new Blob([text], { type: "text/plain" }), name);
  const url = `${client.getBaseUrl()}/Session/${client.getSessionId()}/UPLOAD/${id}`;
  expect((await fetch(url, { method: "POST", body: form })).status).toBe(200);
  return id;
}

describe("publishing", () => {
  // jsdom's form and blob classes are foreign to Node's fetch (the name of a
  // file would be lost, a fetched blob refused); the page has one family.
  beforeEach(async () => {
    const form = await new Response("", {
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
    }).formData();
    vi.stubGlobal("FormData", form.constructor);
    vi.stubGlobal("Blob", NodeBlob);
  });

  it("sends the item, then uploads, re-uploads and stored files, and answers the stored UID", async () => {
    const old = (await calendarRead("Calendar", "2"))!;
    const uid = await calendarPublish(
      "Calendar",
      newEvent({
        attachmentUploadIds: [await upload("up-1", "notes.txt", "my notes")],
        existingAttachmentRefs: [{ uid: "2", partId: "02", name: "budget.pdf" }],
        attachmentStoragePaths: [
          { path: "/Documents/a&b <1>.txt", name: 'a&b "1".txt', type: "text", subType: "plain" },
          { path: "~bob/shared.pdf" },
        ],
      }),
      { sendInvitations: true, copyExceptions: false },
    );
    expect(old.attachments).toHaveLength(1);
    expect(uid).toBe("4");
    const [item] = sentItems(server(), "calendarPublish");
    expect(item.attrs).toMatchObject({ sendRequests: "yes", copyExceptions: "no" });
    expect(item.children.map((c) => [c.tag, c.attrs])).toEqual([
      ["iCalendar", { xmlns: "urn:ietf:params:xml:ns:xcal" }],
      ["MIME", { UploadID: "up-1" }],
      ["MIME", { UploadID: expect.stringMatching(/^cal-reup-\d+-[0-9a-z]{6}$/) }],
      [
        "MIME",
        {
          fileName: "Documents/a&b <1>.txt",
          type: "text",
          subType: "plain",
          "disposition-filename": 'a&b "1".txt',
        },
      ],
      ["MIME", { fileName: "~bob/shared.pdf", type: "application", subType: "octet-stream" }],
    ]);
    expect(stored("ann", "Calendar").at(-1)).toEqual({
      uid: 4,
      ical: "new-1@example.test",
      parts: ["notes.txt:my notes", "budget.pdf:%PDF-1.4 budget", 'a&b "1".txt:', "shared.pdf:"],
    });
  });

  it("logs and skips an attachment whose re-upload fails", async () => {
    server().switches.failUploads = 1;
    await calendarPublish(
      "Calendar",
      newEvent({
        existingAttachmentRefs: [
          { uid: "2", partId: "02", name: "budget.pdf" },
          { uid: "2", partId: "02" },
          { uid: "2", partId: "02/../../x", name: "x" },
        ],
      }),
    );
    const [item] = sentItems(server(), "calendarPublish");
    expect(item.attrs.sendRequests).toBeUndefined();
    expect(item.children.map((c) => c.tag)).toEqual(["iCalendar", "MIME"]);
    expect(console.warn).toHaveBeenCalledWith(
      "[Calendar] carrying over attachment",
      "budget.pdf",
      "failed:",
      expect.any(Error),
    );
    expect(stored("ann", "Calendar").at(-1)?.parts).toEqual(["attachment:%PDF-1.4 budget"]);
    const downloads = server().requests.filter((r) => r.path.includes("/MIME/"));
    expect(downloads.at(-1)?.path).toMatch(/\/MIME\/Calendar-CM-1\/2-02%2F..%2F..%2Fx-B\/x$/);
  });

  it("sends noMIME without attachments and falls back to the event's uid", async () => {
    server().handlers.calendarPublish = ({ id }) => `<response id="${id}"/>`;
    expect(await calendarPublish("Calendar", newEvent(), { sendInvitations: false })).toBe(
      "new-1@example.test",
    );
    const [item] = sentItems(server(), "calendarPublish");
    expect(item.attrs.sendRequests).toBe("no");
    expect(item.children.map((c) => c.tag)).toEqual(["iCalendar", "noMIME"]);
  });

  it("updates an item under its uid and answers the next sequence", async () => {
    const event = (await calendarRead("Calendar", "1"))!;
    expect(event.sequence).toBe(2);
    const result = await calendarUpdate(
      "Calendar",
      { ...event, summary: "Standup (moved)" },
      { sendUpdates: true },
    );
    expect(result).toEqual({ newSequence: 3 });
    const [item] = sentItems(server(), "calendarPublish");
    expect(item.attrs.sendRequests).toBe("yes");
    const events = server().calendar.events("ann", "Calendar");
    expect(events).toHaveLength(3);
    const vevent = events[0].vevent.children;
    expect(vevent.find((c) => c.tag === "summary")?.text).toBe("Standup (moved)");
    expect(vevent.find((c) => c.tag === "sequence")?.text).toBe("3");
  });

  it("cancels an item, an all-day occurrence with its date only", async () => {
    await calendarCancel("Calendar", "1", { sendCancellation: true });
    await calendarCancel("Calendar/Holidays", "1", {
      recurrenceId: "20270101T000000",
      allDay: true,
    });
    expect(sentItems(server(), "calendarCancel").map((i) => i.attrs)).toEqual([
      expect.objectContaining({ UID: "1", sendRequests: "yes" }),
      expect.objectContaining({ UID: "1", sendRequests: "no", recurrenceId: "20270101" }),
    ]);
    expect(stored("ann", "Calendar").map((e) => e.uid)).toEqual([2, 3]);
  });
});

describe("answering invitations", () => {
  const INVITE =
    '<iCalendar xmlns="urn:ietf:params:xml:ns:xcal"><vCalendar method="REQUEST"><vevent>' +
    "<uid>review-2026@example.test</uid><summary>Design review</summary>" +
    "<dtstart>20260203T140000Z</dtstart><dtend>20260203T150000Z</dtend></vevent></vCalendar></iCalendar>";

  /** Puts the invitation into ann's inbox and opens the inbox under its own name. */
  async function invitationInInbox() {
    const inbox = server().mail.account("ann").folders.get("INBOX")!;
    const message = server().mail.addMessage(inbox, { eml: "invite-request.eml" });
    await getZENROClient().request("folderOpen", { mailbox: "INBOX", folder: "INBOX" });
    return { inbox, uid: String(message.uid) };
  }

  it("copies each attachment part, answers, and removes the invitation mail", async () => {
    const { inbox, uid } = await invitationInInbox();
    await acceptCalendarInvitation("Calendar", "TENTATIVE", {
      iCalendarXml: INVITE,
      attachmentParts: [{ partId: "03" }, { partId: "04" }],
      inboxFolder: "INBOX",
      inboxMessageUID: uid,
    });
    const [item] = sentItems(server(), "calendarAccept");
    expect(item.attrs).toMatchObject({
      PARTSTAT: "TENTATIVE",
      sendReply: "yes",
      folder: "INBOX",
    });
    expect(item.children.map((c) => [c.tag, c.attrs])).toEqual([
      ["iCalendar", { xmlns: "urn:ietf:params:xml:ns:xcal" }],
      ["copyMIME", { folder: "INBOX", UID: uid, partID: "03" }],
      ["copyMIME", { folder: "INBOX", UID: uid, partID: "04" }],
    ]);
    expect(sentItems(server(), "messageRemove")[0]).toMatchObject({
      attrs: expect.objectContaining({ folder: "INBOX", mode: "Immediately" }),
      children: [expect.objectContaining({ tag: "UID", text: uid })],
    });
    expect(inbox.messages.map((m) => String(m.uid))).not.toContain(uid);
    expect(stored("ann", "Calendar").map((e) => e.ical)).toContain("review-2026@example.test");
  });

  it("ignores a newer item on the server and still removes the mail", async () => {
    const { inbox, uid } = await invitationInInbox();
    server().switches.opErrorText = {
      calendarDecline: "A Newer iCalendar Item Already Exists in this calendar",
    };
    await acceptCalendarInvitation("Calendar", "DECLINED", {
      iCalendarXml: INVITE,
      inboxFolder: "INBOX",
      inboxMessageUID: uid,
    });
    expect(sentOps(server()).slice(-2)).toEqual(["calendarDecline", "messageRemove"]);
    expect(inbox.messages.map((m) => String(m.uid))).not.toContain(uid);
  });

  it("only logs a failed removal; other answers reach the caller and keep the mail", async () => {
    const invitation = { iCalendarXml: INVITE, inboxFolder: "Unopened", inboxMessageUID: "1" };
    await acceptCalendarInvitation("Calendar", "ACCEPTED", invitation);
    expect(console.warn).toHaveBeenCalledWith(
      "[Calendar] removing the handled message failed:",
      "folder has not been opened",
    );
    server().switches.opErrorText = { calendarAccept: "calendar is read-only" };
    await expect(acceptCalendarInvitation("Calendar", "ACCEPTED", invitation)).rejects.toThrow(
      "calendar is read-only",
    );
    expect(sentOps(server()).filter((op) => op === "messageRemove")).toHaveLength(1);
  });

  it("answers a stored event with its own XML, or builds it", async () => {
    const event = (await calendarRead("Calendar", "2"))!;
    await calendarAccept("Calendar", event, { partstat: "DECLINED", sendReply: false });
    await calendarAccept("Calendar", { ...newEvent(), iCalendarXml: undefined });
    const [decline] = sentItems(server(), "calendarDecline");
    expect(decline.attrs.sendReply).toBeUndefined();
    expect(decline.attrs.PARTSTAT).toBe("DECLINED");
    const [accept] = sentItems(server(), "calendarAccept");
    expect(accept.attrs).toMatchObject({ PARTSTAT: "ACCEPTED", sendReply: "yes" });
    expect(stored("ann", "Calendar").map((e) => e.ical)).toEqual([
      "standup-0112@example.test",
      "holiday-0115@example.test",
      "new-1@example.test",
    ]);
  });

  it("applies an attendee's reply and removes the reply mail", async () => {
    const { inbox, uid } = await invitationInInbox();
    const reply =
      '<iCalendar xmlns="urn:ietf:params:xml:ns:xcal"><vCalendar method="REPLY"><vevent>' +
      "<uid>review-0113@example.test</uid>" +
      '<attendee PARTSTAT="ACCEPTED">MAILTO:bob@example.test</attendee></vevent></vCalendar></iCalendar>';
    await processCalendarReply("Calendar", reply, "INBOX", uid);
    expect(sentItems(server(), "calendarUpdate")[0].attrs).toMatchObject({
      sendReply: "yes",
      folder: "INBOX",
    });
    const review = server().calendar.events("ann", "Calendar")[1].vevent;
    expect(review.children.find((c) => c.tag === "attendee")?.attrs.PARTSTAT).toBe("ACCEPTED");
    expect(inbox.messages.map((m) => String(m.uid))).not.toContain(uid);
  });
});

describe("free/busy", () => {
  it("reads another user's busy times for a period", async () => {
    const slots = await freeBusyRead(
      "Bob@example.test",
      new Date(2026, 0, 14, 0, 0, 0),
      "20260115T000000",
    );
    expect(slots).toEqual([
      { start: "20260114T100000", end: "20260114T113000", type: "BUSY" },
      { start: "20260114T120000", end: "20260114T130000", type: "TENTATIVE" },
    ]);
    expect(sentItems(server(), "freeBusyRead")[0].attrs).toMatchObject({
      peer: "Bob@example.test",
      timeFrom: "20260114T000000",
      timeTill: "20260115T000000",
    });
  });

  it.each([
    ['<freebusy id="ID" dtStart="s1" dtEnd="e1" fbtype="FREE"/>', [["s1", "e1", "FREE"]]],
    [
      '<freebusy id="ID"><slot start="s1" end="e1"/><slot start="s2" end="e2" type="OOF"/></freebusy>',
      [
        ["s1", "e1", "BUSY"],
        ["s2", "e2", "OOF"],
      ],
    ],
    ['<response id="ID"/>', []],
  ])("reads %s", async (answer, expected) => {
    server().handlers.freeBusyRead = ({ id }) => answer.replace("ID", id);
    const slots = await freeBusyRead("bob", "20260101", "20260201");
    expect(slots.map((s) => [s.start, s.end, s.type])).toEqual(expected);
  });
});

describe("calendar preferences", () => {
  it("saves colours and the selection and reads them back, paths with & and <", async () => {
    const tree: CalendarFolder[] = [
      { path: "Calendar", name: "Calendar", messages: 0, unseen: 0 },
      {
        path: "$shared$",
        name: "Shared Folders",
        messages: 0,
        unseen: 0,
        isSharedRoot: true,
        children: [
          {
            path: "$shared:bob$",
            name: "bob",
            messages: 0,
            unseen: 0,
            isOwnerNode: true,
            children: [{ path: "~bob/R&D <2026>", name: "R&D <2026>", messages: 0, unseen: 0 }],
          },
        ],
      },
    ];
    setCalendarColor("Calendar", 3);
    setCalendarColor("~bob/R&D <2026>", 14);
    await saveCalendarPreferences(tree, ["Calendar", "~bob/R&D <2026>"]);
    const kept = (server().users.get("ann") as unknown as { prefs: Record<string, string> }).prefs;
    expect(kept.CalendarMailboxes).toBe(
      '<CalendarMailboxes><calendar name="Calendar" color="3" selected="1"/>' +
        '<calendar name="$shared$" color="0" selected="0"/>' +
        '<calendar name="$shared:bob$" color="0" selected="0"/>' +
        '<calendar name="~bob/R&amp;D &lt;2026&gt;" color="14" selected="1"/></CalendarMailboxes>',
    );

    clearCalendarColors();
    kept.CalendarMailboxes = kept.CalendarMailboxes.replace(
      'name="$shared$" color="0" selected="0"',
      'name="$shared$" color="x" selected="true"',
    );
    expect(await loadCalendarPreferences()).toEqual({
      selectedCalendars: ["Calendar", "$shared$", "~bob/R&D <2026>"],
    });
    expect(getCalendarColorIndex("~bob/R&D <2026>")).toBe(14);
    expect(getCalendarColorIndex("$shared$")).toBe(0);
  });

  it("logs failures: an empty selection on read, nothing thrown on save", async () => {
    server().switches.opErrorText = { prefsRead: "no prefs", prefsStore: "no prefs" };
    expect(await loadCalendarPreferences()).toEqual({ selectedCalendars: [] });
    await saveCalendarPreferences([], []);
    expect(console.error).toHaveBeenCalledTimes(2);
  });
});

describe("server errors", () => {
  const event = newEvent();
  const invitation = { iCalendarXml: "<x/>", inboxFolder: "INBOX", inboxMessageUID: "1" };
  it.each<[string, () => Promise<unknown>]>([
    ["mailboxList", () => findCalendarFolders()],
    ["calendarOpen", () => getCalendarSession("Calendar")],
    ["findEvents", () => findEvents("Calendar")],
    ["calendarRead", () => calendarRead("Calendar", "1")],
    ["calendarPublish", () => calendarPublish("Calendar", event)],
    ["calendarPublish", () => calendarUpdate("Calendar", event)],
    ["calendarAccept", () => calendarAccept("Calendar", event)],
    ["calendarDecline", () => acceptCalendarInvitation("Calendar", "DECLINED", invitation)],
    ["calendarCancel", () => calendarCancel("Calendar", "1")],
    ["calendarUpdate", () => processCalendarReply("Calendar", "<x/>", "INBOX", "1")],
    ["freeBusyRead", () => freeBusyRead("bob", "20260101", "20260102")],
  ])("%s rejects with the server's text", async (op, run) => {
    server().switches.opErrorText = { [op]: `${op} refused & logged` };
    await expect(run()).rejects.toThrow(`${op} refused & logged`);
  });

  it("rejects a close with the server's text", async () => {
    await getCalendarSession("Calendar");
    server().switches.opErrorText = { calendarClose: "close refused" };
    await expect(calendarClose("Calendar")).rejects.toThrow("close refused");
    vi.restoreAllMocks();
  });
});
