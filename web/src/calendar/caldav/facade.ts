// The ten operations on external calendars and address books: the native
// caldav_ and carddav_ commands in the desktop program, the local REST
// service's requests in a plain browser.

import { isShellApp } from "../../core/desktopBridge";
import { invoke } from "../../core/native";
import { accountPath, restRequest } from "../../mail/imap/restService";
import type { AddressBookInfo, CalDavEvent, CalendarInfo, CardDavContact } from "./types";

const segment = encodeURIComponent;

/** A REST request whose empty reply is null. */
const rest = async <T>(
  method: "GET" | "POST" | "PUT" | "DELETE",
  path: string,
  body?: unknown,
): Promise<T> => ((await restRequest<T | undefined>(method, path, body)) ?? null) as T;
const eventsPath = (accountId: string, calendarId: string, uid?: string) =>
  `${accountPath(accountId)}/caldav/calendars/${segment(calendarId)}/events` +
  (uid === undefined ? "" : `/${segment(uid)}`);
const contactsPath = (accountId: string, bookId: string, uid?: string) =>
  `${accountPath(accountId)}/carddav/addressbooks/${segment(bookId)}/contacts` +
  (uid === undefined ? "" : `/${segment(uid)}`);

export function getCalendars(accountId: string): Promise<CalendarInfo[]> {
  return isShellApp()
    ? invoke<CalendarInfo[]>("caldav_get_calendars", { accountId })
    : rest<CalendarInfo[]>("GET", `${accountPath(accountId)}/caldav/calendars`);
}

/** `from` and `to` are UTC iCalendar date-times. */
export function getEvents(
  accountId: string,
  calendarId: string,
  from: string,
  to: string,
): Promise<CalDavEvent[]> {
  return isShellApp()
    ? invoke<CalDavEvent[]>("caldav_get_events", { accountId, calendarId, from, to })
    : rest<CalDavEvent[]>("POST", `${accountPath(accountId)}/caldav/events`, {
        calendar_id: calendarId,
        from,
        to,
      });
}

export function createEvent(
  accountId: string,
  calendarId: string,
  event: CalDavEvent,
): Promise<string> {
  return isShellApp()
    ? invoke<string>("caldav_create_event", { accountId, calendarId, event })
    : rest<string>("POST", eventsPath(accountId, calendarId), event);
}

export function updateEvent(
  accountId: string,
  calendarId: string,
  uid: string,
  event: CalDavEvent,
): Promise<null> {
  return isShellApp()
    ? invoke<null>("caldav_update_event", { accountId, calendarId, uid, event })
    : rest<null>("PUT", eventsPath(accountId, calendarId, uid), event);
}

export function deleteEvent(accountId: string, calendarId: string, uid: string): Promise<null> {
  return isShellApp()
    ? invoke<null>("caldav_delete_event", { accountId, calendarId, uid })
    : rest<null>("DELETE", eventsPath(accountId, calendarId, uid));
}

export function getAddressBooks(accountId: string): Promise<AddressBookInfo[]> {
  return isShellApp()
    ? invoke<AddressBookInfo[]>("carddav_get_addressbooks", { accountId })
    : rest<AddressBookInfo[]>("GET", `${accountPath(accountId)}/carddav/addressbooks`);
}

export function getContacts(accountId: string, addressbookId: string): Promise<CardDavContact[]> {
  return isShellApp()
    ? invoke<CardDavContact[]>("carddav_get_contacts", { accountId, addressbookId })
    : rest<CardDavContact[]>("POST", `${accountPath(accountId)}/carddav/contacts`, {
        addressbook_id: addressbookId,
      });
}

export function createContact(
  accountId: string,
  addressbookId: string,
  contact: CardDavContact,
): Promise<string> {
  return isShellApp()
    ? invoke<string>("carddav_create_contact", { accountId, addressbookId, contact })
    : rest<string>("POST", contactsPath(accountId, addressbookId), contact);
}

export function updateContact(
  accountId: string,
  addressbookId: string,
  uid: string,
  contact: CardDavContact,
): Promise<null> {
  return isShellApp()
    ? invoke<null>("carddav_update_contact", { accountId, addressbookId, uid, contact })
    : rest<null>("PUT", contactsPath(accountId, addressbookId, uid), contact);
}

export function deleteContact(
  accountId: string,
  addressbookId: string,
  uid: string,
): Promise<null> {
  return isShellApp()
    ? invoke<null>("carddav_delete_contact", { accountId, addressbookId, uid })
    : rest<null>("DELETE", contactsPath(accountId, addressbookId, uid));
}
