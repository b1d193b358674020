// The ten operations: the native commands with their argument keys inside
// the desktop program, the local REST service's requests outside it.
import { afterEach, describe, expect, it, vi } from "vitest";
import * as facade from "../../src/calendar/caldav/facade";
import type { CalDavEvent, CardDavContact } from "../../src/calendar/caldav/types";
import { installFakeShell } from "../helpers/fakeShell";
import { scriptFetch } from "../helpers/fakeFetch";

const event = { uid: "e-1", summary: "Standup" } as CalDavEvent;
const contact = { uid: "c-1", full_name: "Ann" } as CardDavContact;
const BOOK = "https://dav.example.test/ann/book/";

// Calendar "work/team" and a book id that is a URL: both become one path segment.
const CASES: Array<{
  call: () => Promise<unknown>;
  command: string;
  args: Record<string, unknown>;
  method: string;
  path: string;
  body?: unknown;
}> = [
  {
    call: () => facade.getCalendars("acc 1"),
    command: "caldav_get_calendars",
    args: { accountId: "acc 1" },
    method: "GET",
    path: "/api/v1/accounts/acc%201/caldav/calendars",
  },
  {
    call: () => facade.getEvents("acc 1", "work/team", "20260101T000000Z", "20260201T000000Z"),
    command: "caldav_get_events",
    args: {
      accountId: "acc 1",
      calendarId: "work/team",
      from: "20260101T000000Z",
      to: "20260201T000000Z",
    },
    method: "POST",
    path: "/api/v1/accounts/acc%201/caldav/events",
    body: { calendar_id: "work/team", from: "20260101T000000Z", to: "20260201T000000Z" },
  },
  {
    call: () => facade.createEvent("acc 1", "work/team", event),
    command: "caldav_create_event",
    args: { accountId: "acc 1", calendarId: "work/team", event },
    method: "POST",
    path: "/api/v1/accounts/acc%201/caldav/calendars/work%2Fteam/events",
    body: event,
  },
  {
    call: () => facade.updateEvent("acc 1", "work/team", "e/1", event),
    command: "caldav_update_event",
    args: { accountId: "acc 1", calendarId: "work/team", uid: "e/1", event },
    method: "PUT",
    path: "/api/v1/accounts/acc%201/caldav/calendars/work%2Fteam/events/e%2F1",
    body: event,
  },
  {
    call: () => facade.deleteEvent("acc 1", "work/team", "e/1"),
    command: "caldav_delete_event",
    args: { accountId: "acc 1", calendarId: "work/team", uid: "e/1" },
    method: "DELETE",
    path: "/api/v1/accounts/acc%201/caldav/calendars/work%2Fteam/events/e%2F1",
  },
  {
    call: () => facade.getAddressBooks("acc 1"),
    command: "carddav_get_addressbooks",
    args: { accountId: "acc 1" },
    method: "GET",
    path: "/api/v1/accounts/acc%201/carddav/addressbooks",
  },
  {
    call: () => facade.getContacts("acc 1", BOOK),
    command: "carddav_get_contacts",
    args: { accountId: "acc 1", addressbookId: BOOK },
    method: "POST",
    path: "/api/v1/accounts/acc%201/carddav/contacts",
    body: { addressbook_id: BOOK },
  },
  {
    call: () => facade.createContact("acc 1", BOOK, contact),
    command: "carddav_create_contact",
    args: { accountId: "acc 1", addressbookId: BOOK, contact },
    method: "POST",
    path: `/api/v1/accounts/acc%201/carddav/addressbooks/${encodeURIComponent(BOOK)}/contacts`,
    body: contact,
  },
  {
    call: () => facade.updateContact("acc 1", BOOK, "c-1", contact),
    command: "carddav_update_contact",
    args: { accountId: "acc 1", addressbookId: BOOK, uid: "c-1", contact },
    method: "PUT",
    path: `/api/v1/accounts/acc%201/carddav/addressbooks/${encodeURIComponent(BOOK)}/contacts/c-1`,
    body: contact,
  },
  {
    call: () => facade.deleteContact("acc 1", BOOK, "c-1"),
    command: "carddav_delete_contact",
    args: { accountId: "acc 1", addressbookId: BOOK, uid: "c-1" },
    method: "DELETE",
    path: `/api/v1/accounts/acc%201/carddav/addressbooks/${encodeURIComponent(BOOK)}/contacts/c-1`,
  },
];

afterEach(() => {
  delete window.__norvaIpc;
  vi.unstubAllGlobals();
});

describe("in the desktop program", () => {
  it("calls each native command with exactly its argument keys and returns its result", async () => {
    const shell = installFakeShell();
    for (const { command } of CASES) shell.answer(command, () => ({ from: command }));
    const fetch = scriptFetch();
    for (const { call, command } of CASES) expect(await call()).toEqual({ from: command });
    expect(shell.calls).toEqual(CASES.map(({ command, args }) => ({ command, args })));
    expect(fetch.sent).toEqual([]);
  });

  it("rejects with the native side's error text", async () => {
    installFakeShell().fail("caldav_get_calendars", "account acc-9 not found");
    await expect(facade.getCalendars("acc-9")).rejects.toThrow("account acc-9 not found");
  });
});

describe("in a plain browser", () => {
  it("sends each request to the loopback service, path parts encoded, JSON bodies", async () => {
    const fetch = scriptFetch(...CASES.map(() => ({ body: '{"ok":true}' })));
    for (const { call } of CASES) expect(await call()).toEqual({ ok: true });
    expect(
      fetch.sent.map((r) => [
        r.method,
        r.url,
        r.body ? (JSON.parse(r.body) as unknown) : undefined,
      ]),
    ).toEqual(CASES.map((c) => [c.method, "http://127.0.0.1:9100" + c.path, c.body]));
    expect(fetch.sent.every((r) => r.contentType === "application/json")).toBe(true);
  });

  it("answers null for an empty reply and rejects a failing status with its error or status text", async () => {
    scriptFetch(
      { status: 200, body: "" },
      { status: 404, body: '{"error":"event e-1 not found"}' },
      { status: 500, body: "<html>oops</html>" },
    );
    expect(await facade.deleteEvent("a", "c", "e-1")).toBeNull();
    await expect(facade.deleteEvent("a", "c", "e-1")).rejects.toThrow("event e-1 not found");
    await expect(facade.getCalendars("a")).rejects.toThrow();
  });
});
