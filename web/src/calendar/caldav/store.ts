// The pinia store "caldav": the calendars, address books, events and contacts
// of the external accounts as last read, with per-account loading and errors.

import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { getErrorMessage } from "../../core/errors";
import * as facade from "./facade";
import type { AddressBookInfo, CalDavEvent, CalendarInfo, CardDavContact } from "./types";

const key = (accountId: string, id: string) => `${accountId}:${id}`;

/** The map without the entries of the account. */
function without<T>(map: Record<string, T>, accountId: string, keyed: boolean): Record<string, T> {
  return Object.fromEntries(
    Object.entries(map).filter(([k]) => (keyed ? !k.startsWith(accountId + ":") : k !== accountId)),
  );
}

export const useCaldavStore = defineStore("caldav", () => {
  const calendarsByAccount = ref<Record<string, CalendarInfo[]>>({});
  const addressBooksByAccount = ref<Record<string, AddressBookInfo[]>>({});
  const eventsByCalendar = ref<Record<string, CalDavEvent[]>>({});
  const contactsByAddressBook = ref<Record<string, CardDavContact[]>>({});
  const loading = ref<Record<string, boolean>>({});
  const errors = ref<Record<string, string>>({});

  /** Runs a load with the account's loading flag; a failure is recorded and rethrown. */
  async function tracked<T>(accountId: string, load: () => Promise<T>): Promise<T> {
    loading.value = { ...loading.value, [accountId]: true };
    try {
      const result = await load();
      errors.value = without(errors.value, accountId, false);
      return result;
    } catch (err) {
      errors.value = { ...errors.value, [accountId]: getErrorMessage(err, String(err)) };
      throw err;
    } finally {
      loading.value = without(loading.value, accountId, false);
    }
  }

  /** Calendars and address books at once; a failing list counts as empty. */
  function loadAccount(
    accountId: string,
  ): Promise<{ calendars: CalendarInfo[]; addressBooks: AddressBookInfo[] }> {
    return tracked(accountId, async () => {
      const [calendars, addressBooks] = await Promise.all([
        facade.getCalendars(accountId).catch(() => [] as CalendarInfo[]),
        facade.getAddressBooks(accountId).catch(() => [] as AddressBookInfo[]),
      ]);
      calendarsByAccount.value = { ...calendarsByAccount.value, [accountId]: calendars };
      addressBooksByAccount.value = { ...addressBooksByAccount.value, [accountId]: addressBooks };
      return { calendars, addressBooks };
    });
  }

  function loadEvents(
    accountId: string,
    calendarId: string,
    from: string,
    to: string,
  ): Promise<CalDavEvent[]> {
    return tracked(accountId, async () => {
      const events = await facade.getEvents(accountId, calendarId, from, to);
      eventsByCalendar.value = { ...eventsByCalendar.value, [key(accountId, calendarId)]: events };
      return events;
    });
  }

  function loadContacts(accountId: string, bookId: string): Promise<CardDavContact[]> {
    return tracked(accountId, async () => {
      const contacts = await facade.getContacts(accountId, bookId);
      contactsByAddressBook.value = {
        ...contactsByAddressBook.value,
        [key(accountId, bookId)]: contacts,
      };
      return contacts;
    });
  }

  /** Keeps what discovery found without a load of its own. */
  function setCalendars(accountId: string, calendars: CalendarInfo[]): void {
    calendarsByAccount.value = { ...calendarsByAccount.value, [accountId]: calendars };
  }

  function setAddressBooks(accountId: string, books: AddressBookInfo[]): void {
    addressBooksByAccount.value = { ...addressBooksByAccount.value, [accountId]: books };
  }

  function clearAccount(accountId: string): void {
    calendarsByAccount.value = without(calendarsByAccount.value, accountId, false);
    addressBooksByAccount.value = without(addressBooksByAccount.value, accountId, false);
    eventsByCalendar.value = without(eventsByCalendar.value, accountId, true);
    contactsByAddressBook.value = without(contactsByAddressBook.value, accountId, true);
    loading.value = without(loading.value, accountId, false);
    errors.value = without(errors.value, accountId, false);
  }

  const isLoading = computed(() => (accountId: string) => loading.value[accountId] === true);
  const errorOf = computed(() => (accountId: string) => errors.value[accountId] ?? null);
  const calendarsOf = computed(
    () => (accountId: string) => calendarsByAccount.value[accountId] ?? [],
  );
  const addressBooksOf = computed(
    () => (accountId: string) => addressBooksByAccount.value[accountId] ?? [],
  );
  const eventsOf = computed(
    () => (accountId: string, calendarId: string) =>
      eventsByCalendar.value[key(accountId, calendarId)] ?? [],
  );
  const contactsOf = computed(
    () => (accountId: string, bookId: string) =>
      contactsByAddressBook.value[key(accountId, bookId)] ?? [],
  );

  function $reset(): void {
    calendarsByAccount.value = {};
    addressBooksByAccount.value = {};
    eventsByCalendar.value = {};
    contactsByAddressBook.value = {};
    loading.value = {};
    errors.value = {};
  }

  return {
    calendarsByAccount,
    addressBooksByAccount,
    eventsByCalendar,
    contactsByAddressBook,
    loading,
    errors,
    loadAccount,
    loadEvents,
    loadContacts,
    setCalendars,
    setAddressBooks,
    clearAccount,
    isLoading,
    errorOf,
    calendarsOf,
    addressBooksOf,
    eventsOf,
    contactsOf,
    $reset,
  };
});
