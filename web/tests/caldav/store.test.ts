// The caldav store over mocked native commands: what it keeps per account,
// its loading flags and errors.
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useCaldavStore } from "../../src/calendar/caldav/store";
import { installFakeShell } from "../helpers/fakeShell";

let shell: ReturnType<typeof installFakeShell>;

beforeEach(() => {
  setActivePinia(createPinia());
  shell = installFakeShell();
});

afterEach(() => shell.uninstall());

describe("caldav store", () => {
  it("loads an account's calendars and books at once, a failing list counting as empty", async () => {
    shell.answer("caldav_get_calendars", () => [
      { id: "c", name: "C", color: null, writable: true },
    ]);
    shell.fail("carddav_get_addressbooks", "not configured");
    const store = useCaldavStore();
    const loaded = await store.loadAccount("acc-1");
    expect(loaded).toEqual({
      calendars: [{ id: "c", name: "C", color: null, writable: true }],
      addressBooks: [],
    });
    expect(store.calendarsOf("acc-1")).toEqual(loaded.calendars);
    expect(store.addressBooksOf("acc-1")).toEqual([]);
    expect(store.errorOf("acc-1")).toBeNull();
  });

  it("keeps events and contacts by account and collection, marks loading, records failures", async () => {
    const store = useCaldavStore();
    let release = () => {};
    shell.answer(
      "caldav_get_events",
      () => new Promise((resolve) => (release = () => resolve([{ uid: "e" }]))),
    );
    const loading = store.loadEvents("acc-1", "cal/1", "20260101T000000Z", "20260201T000000Z");
    expect(store.isLoading("acc-1")).toBe(true);
    release();
    await loading;
    expect(store.isLoading("acc-1")).toBe(false);
    expect(store.eventsOf("acc-1", "cal/1")).toEqual([{ uid: "e" }]);
    expect(store.eventsOf("acc-1", "other")).toEqual([]);

    shell.answer("carddav_get_contacts", () => [{ uid: "k" }]);
    await store.loadContacts("acc-1", "https://dav.test/book/");
    expect(store.contactsOf("acc-1", "https://dav.test/book/")).toEqual([{ uid: "k" }]);

    shell.fail("carddav_get_contacts", "REPORT -> 401 Unauthorized");
    await expect(store.loadContacts("acc-2", "b")).rejects.toThrow("401 Unauthorized");
    expect(store.errorOf("acc-2")).toBe("REPORT -> 401 Unauthorized");
    expect(store.isLoading("acc-2")).toBe(false);

    store.clearAccount("acc-1");
    expect([
      store.eventsOf("acc-1", "cal/1"),
      store.contactsOf("acc-1", "https://dav.test/book/"),
    ]).toEqual([[], []]);
    expect(store.errorOf("acc-2")).toBe("REPORT -> 401 Unauthorized");
  });
});
