// The mail screen at scale: mounting it to its first rows over an INBOX of
// 50,000 cached messages (what users wait for after sign-in), and the
// sidebar agenda's rows for 5,000 events.
import { createPinia, setActivePinia } from "pinia";
import { bench, describe } from "vitest";
import { createApp, defineComponent, h } from "vue";
import { createMemoryHistory, createRouter, RouterView } from "vue-router";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import { installFakeCacheFiles } from "../../web/tests/helpers/fakeCacheFiles";
import type { CalendarEvent } from "../../web/src/calendar/api";
import { useCalendarStore } from "../../web/src/calendar/store";
import * as engine from "../../web/src/core/engine";
import { offlineMode } from "../../web/src/offline/gate";
import { setCacheUsername } from "../../web/src/mail/cache/cacheUser";
import * as desktop from "../../web/src/mail/cache/desktopCache";
import { useMailStore } from "../../web/src/mail/store";
import { agendaEntries, dayWindows, entriesIn } from "../../web/src/mail/views/agendaRows";
import MailView from "../../web/src/mail/views/MailView.vue";
import SidebarAgenda from "../../web/src/mail/views/SidebarAgenda.vue";

console.log = () => {};
console.warn = () => {};
console.error = () => {};
console.info = () => {};
serveEngineFrom(engineDir);
await engine.initEngine();
const pinia = createPinia();
setActivePinia(pinia);

const MESSAGES = 50_000;
installFakeCacheFiles();
setCacheUsername("bench");
await desktop.initDesktopCache("bench");
desktop.cacheDesktopEmails(
  "INBOX",
  Array.from({ length: MESSAGES }, (_, uid) => ({
    uid: String(uid),
    folder: "INBOX",
    from: `Sender ${uid % 300} <sender${uid % 300}@example.test>`,
    to: "bench@example.test",
    subject: `Quarterly report ${uid}`,
    date: new Date(Date.UTC(2024, 0, 1) + uid * 60000).toISOString(),
    size: 2000,
    flags: uid % 3 ? ["Seen"] : [],
    hasAttachment: false,
    read: uid % 3 !== 0,
    flagged: false,
  })),
);
// Nothing waits on a server: the screen starts from the cache.
offlineMode.value = true;

const router = createRouter({
  history: createMemoryHistory(),
  routes: [{ path: "/", name: "mail", component: MailView }],
});
await router.push("/");
await router.isReady();
const Host = defineComponent({ render: () => h(RouterView) });

async function firstRows(): Promise<void> {
  for (;;) {
    if (document.querySelector(".email-row")) return;
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

const DAY = 86_400_000;
const base = new Date(2026, 0, 13).getTime();
const stamp = (at: number) => {
  const d = new Date(at);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}T${two(d.getHours())}${two(d.getMinutes())}00`;
};
// 5,000 events over 100 days around the anchor, one in ten all day.
const EVENTS: CalendarEvent[] = Array.from({ length: 5000 }, (_, i) => {
  const start = base + ((i * 7919) % 100) * DAY - 50 * DAY + (i % 24) * 3600000;
  const allDay = i % 10 === 0;
  return {
    uid: `e${i}`,
    summary: `Event ${i}`,
    dtStart: allDay ? stamp(start).slice(0, 8) : stamp(start),
    dtEnd: allDay ? stamp(start + DAY).slice(0, 8) : stamp(start + 3600000),
    allDay,
  };
});

describe(`mail screen over ${MESSAGES.toLocaleString("en")} cached messages`, () => {
  bench(
    "mount to the first rows",
    async () => {
      useMailStore().$reset();
      const host = document.body.appendChild(document.createElement("div"));
      const app = createApp(Host).use(router).use(pinia);
      app.mount(host);
      await firstRows();
      app.unmount();
      host.remove();
    },
    { iterations: 5, warmupIterations: 1 },
  );
});

describe("sidebar agenda of 5,000 events", () => {
  const { today, tomorrow } = dayWindows(new Date(base + 10 * 3600000));
  bench("rows of today and tomorrow", () => {
    const entries = agendaEntries(EVENTS);
    entriesIn(entries, today);
    entriesIn(entries, tomorrow);
  });
  bench("mount the agenda", () => {
    const calendar = useCalendarStore();
    calendar.events = EVENTS;
    calendar.loadEventsIfStale = async () => {};
    const app = createApp(SidebarAgenda).use(pinia);
    app.mount(document.createElement("div"));
    app.unmount();
  });
});
