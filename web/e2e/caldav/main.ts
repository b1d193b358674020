// Puts the calendar, contacts and caldav stores on the page for the browser
// test, with the program's native commands behind them (testing/native-harness),
// and shows the calendars, events, address books and contacts as plain rows.
import { createPinia } from "pinia";
import { createApp, defineComponent, h } from "vue";
import * as calendarIntegration from "../../src/calendar/caldav/calendarIntegration";
import { installCaldavIntegrations } from "../../src/calendar/caldav/install";
import { useCalendarStore } from "../../src/calendar/store";
import { useContactsStore } from "../../src/contacts/store";
import { imapApi, useImapStore } from "../../src/mail/imap";

const Page = defineComponent(() => {
  const calendar = useCalendarStore();
  const contacts = useContactsStore();
  return () =>
    h("main", [
      h("h2", "Calendars"),
      h(
        "ul",
        calendar.availableCalendars.map((c) => h("li", { class: "calendar" }, c.name)),
      ),
      h("h2", "Events"),
      h(
        "ul",
        calendar.events.map((e) =>
          h("li", { class: "event" }, [
            h("span", { class: "swatch", style: { background: e.color } }),
            `${e.dtStart} ${e.summary ?? ""}`,
          ]),
        ),
      ),
      h("h2", "Address books"),
      h(
        "ul",
        contacts.folders.map((f) => h("li", { class: "book" }, f.name)),
      ),
      h("h2", "Contacts"),
      h(
        "ul",
        contacts.contacts.map((c) => h("li", { class: "contact" }, `${c.name} ${c.email}`)),
      ),
    ]);
});

const app = createApp(Page).use(createPinia());
installCaldavIntegrations();
app.mount("#app");

const page = {
  imap: imapApi,
  imapStore: useImapStore(),
  calendar: useCalendarStore(),
  contacts: useContactsStore(),
  ...calendarIntegration,
};

declare global {
  interface Window {
    caldavPage: typeof page;
  }
}
window.caldavPage = page;
