// The pinia store "calendar": the calendars and their selection, the events
// of the shown period (with those of external calendars beside them), the
// view and the current date, pending invitations; event writes, and reloads
// when the server reports changes.

import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { registerCleanup } from "../../core/cleanup";
import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { mailboxCreate, mailboxRemove, mailboxRename } from "../../core/mailboxAdmin";
import { getPrefs } from "../../core/prefs";
import { createAsyncGuard } from "../../mail/store/guards";
import { offlineMode } from "../../offline/gate";
import { moduleGetAll } from "../../offline/store";
import {
  calendarAccept,
  calendarCancel,
  calendarClose,
  calendarPublish,
  calendarUpdate,
  clearCalendarColors,
  clearCalendarSessions,
  findCalendarFolders,
  findEvents,
  forgetCalendarColor,
  formatZENRODate,
  getAvailableColors,
  getCalendarColorIndex,
  getCalendarColor as paletteColor,
  getCalendarTextColor,
  loadCalendarPreferences,
  parseCalendarDate,
  randomBase36,
  saveCalendarPreferences,
  setCalendarColor as storeColorIndex,
  type CalendarEvent,
  type CalendarFolder,
} from "../api";
import { watchCalendarChanges } from "./changeWatch";
import { caldavEvents, dedupeEvents, eventColor, storedEvents } from "./eventList";
import {
  dayKey,
  stepDate,
  viewPeriod,
  viewTypeFromPreference,
  widenPeriod,
  type CalendarViewType,
  type Period,
} from "./period";

export type { CalendarViewType } from "./period";

/** A proposed time of a scheduling poll, drawn in the grid beside the events. */
export interface PollHold {
  id: string;
  pollId: string;
  slotId: string;
  title: string;
  start: Date;
  end: Date;
  kind: "preferred" | "available" | "unavailable" | "proposed";
  remote?: boolean;
  votable: boolean;
  tally?: { preferred: number; available: number; unavailable: number };
}

const DEFAULT_CALENDAR = "Calendar";
const CALENDAR_CLASS = "IPF.Appointment";
const OFFLINE_ACCOUNT = "__ovk__";
const STALE_AFTER_MS = 10000;

const hasAttendees = (event: CalendarEvent) => (event.attendees?.length ?? 0) > 0;
const newEventUid = () => `${Date.now().toString(36)}-${randomBase36(9)}@norva`;

/** Every real calendar of the tree (not the grouping nodes of shared calendars). */
const calendarPaths = (nodes: ReadonlyArray<CalendarFolder>): string[] =>
  nodes.flatMap((node) => [
    ...(node.isOwnerNode || node.isSharedRoot ? [] : [node.path]),
    ...calendarPaths(node.children ?? []),
  ]);

export const useCalendarStore = defineStore("calendar", () => {
  const events = ref<CalendarEvent[]>([]);
  const selectedEvent = ref<CalendarEvent | null>(null);
  const currentDate = ref(new Date());
  const todayStamp = ref(0);
  const viewType = ref<CalendarViewType>("month");
  const loading = ref(false);
  const error = ref<string | null>(null);
  const calendarMailbox = ref(DEFAULT_CALENDAR);
  const availableCalendars = ref<CalendarFolder[]>([]);
  const selectedCalendars = ref<string[]>([DEFAULT_CALENDAR]);
  const pollHolds = ref<PollHold[]>([]);
  const actionRequiredExpanded = ref(false);
  const pendingInvitations = ref<CalendarEvent[]>([]);

  let stopWatching: (() => void) | null = null;
  let lastFullLoadAt = 0;
  let lastSelection = "";
  let knownDay = dayKey(new Date());
  let invitationsRunning = false;
  // A sign-out ends the store's life: a load still under way must not write
  // into the next user's state.
  let life = 0;

  const eventsForCurrentView = computed(() => {
    const { start, end } = viewPeriod(viewType.value, currentDate.value);
    return events.value.filter(
      (event) => parseCalendarDate(event.dtStart) <= end && parseCalendarDate(event.dtEnd) >= start,
    );
  });

  const todaysEvents = computed(() => {
    void todayStamp.value; // a new day changes what today is
    const today = dayKey(new Date());
    return events.value.filter((event) => dayKey(parseCalendarDate(event.dtStart)) === today);
  });

  // ---- colours

  const getCalendarColor = (path: string) =>
    paletteColor(path, calendarPaths(availableCalendars.value));
  const colored = (event: CalendarEvent, mailbox: string): CalendarEvent => ({
    ...event,
    mailbox,
    color: eventColor(event, getCalendarColor(mailbox)),
  });

  // ---- loading

  async function loadStoredEvents(period: Period): Promise<CalendarEvent[]> {
    const fallback = selectedCalendars.value[0] ?? DEFAULT_CALENDAR;
    const items = await moduleGetAll("calendar", OFFLINE_ACCOUNT);
    return storedEvents(items, period, fallback).map((event) =>
      colored(event, event.mailbox ?? fallback),
    );
  }

  async function fetchServerEvents(period: Period): Promise<CalendarEvent[]> {
    const previous = events.value;
    const calendars = [...selectedCalendars.value];
    const range = {
      timeFrom: formatZENRODate(period.start),
      timeTill: formatZENRODate(period.end),
    };
    const results = await Promise.allSettled(calendars.map((path) => findEvents(path, range)));
    const found: CalendarEvent[] = [];
    let failed = 0;
    results.forEach((result, i) => {
      const path = calendars[i];
      if (result.status === "fulfilled") {
        found.push(...result.value.map((event) => colored(event, path)));
        return;
      }
      failed += 1;
      console.warn("[Calendar] loading", path, "failed; its events stay:", result.reason);
      found.push(...previous.filter((event) => event.mailbox === path));
    });
    if (calendars.length > 0 && failed === calendars.length)
      error.value = "Failed to refresh calendar";
    // The external events as they are now: a refresh of theirs may have ended meanwhile.
    return [...dedupeEvents(found, getZENROClient().getUserName()), ...caldavEvents(events.value)];
  }

  async function runLoad(start?: Date, end?: Date): Promise<void> {
    const started = life;
    loading.value = true;
    error.value = null;
    try {
      const shown = viewPeriod(viewType.value, currentDate.value);
      const period = widenPeriod({ start: start ?? shown.start, end: end ?? shown.end });
      const loaded = offlineMode.value
        ? await loadStoredEvents(period)
        : await fetchServerEvents(period);
      if (started === life) events.value = loaded;
    } catch (err) {
      console.error("[Calendar] loading events failed:", err);
      if (started === life) error.value = getErrorMessage(err, "Failed to load events");
    } finally {
      if (started === life) loading.value = false;
    }
  }

  const loadGuard = createAsyncGuard(runLoad);

  /** Reloads the events and the invitations unless a load is under way. */
  function reloadAll(): void {
    if (loadGuard.isExecuting()) return;
    void loadGuard.execute();
    void loadPendingInvitations();
  }

  function watchChanges(): void {
    if (stopWatching) return;
    stopWatching = watchCalendarChanges({
      mailboxChanged: (mailbox) => {
        if (selectedCalendars.value.includes(mailbox)) reloadAll();
      },
      calendarReport: reloadAll,
      networkRecovered: () => {
        if (events.value.length === 0) reloadAll();
      },
    });
  }

  async function loadEvents(start?: Date, end?: Date): Promise<void> {
    if (offlineMode.value) return;
    watchChanges();
    if (availableCalendars.value.length === 0) await loadCalendars();
    const full = start === undefined && end === undefined;
    const selection = selectedCalendars.value.join("|");
    await loadGuard.execute(start, end);
    if (full) {
      lastFullLoadAt = Date.now();
      lastSelection = selection;
    }
    void loadPendingInvitations();
  }

  async function loadEventsIfStale(): Promise<void> {
    const fresh =
      events.value.length > 0 &&
      selectedCalendars.value.join("|") === lastSelection &&
      Date.now() - lastFullLoadAt < STALE_AFTER_MS;
    if (!fresh) await loadEvents();
  }

  async function loadPendingInvitations(): Promise<void> {
    if (invitationsRunning) return;
    invitationsRunning = true;
    const started = life;
    try {
      if (availableCalendars.value.length === 0) await loadCalendars();
      const now = new Date();
      const range = {
        timeFrom: formatZENRODate(new Date(now.getFullYear(), now.getMonth(), now.getDate())),
        timeTill: formatZENRODate(
          new Date(now.getFullYear() + 1, now.getMonth() + 1, 0, 23, 59, 59),
        ),
      };
      const found: CalendarEvent[] = [];
      for (const path of [...selectedCalendars.value]) {
        if (started !== life) return;
        try {
          const listed = await findEvents(path, range);
          found.push(
            ...listed
              .filter(
                (event) =>
                  event.busyStatus === "TENTATIVE" &&
                  !event.userIsOrganizer &&
                  parseCalendarDate(event.dtStart) >= now,
              )
              .map((event) => colored(event, path)),
          );
        } catch (err) {
          console.warn("[Calendar] invitations of", path, "not loaded:", err);
        }
      }
      if (started === life) pendingInvitations.value = found;
    } catch (err) {
      console.error("[Calendar] loading invitations failed:", err);
    } finally {
      invitationsRunning = false;
    }
  }

  async function loadCalendars(): Promise<void> {
    if (offlineMode.value) return;
    const started = life;
    const folders = await findCalendarFolders();
    const { selectedCalendars: chosen } = await loadCalendarPreferences();
    if (started !== life) return;
    availableCalendars.value = folders;
    if (chosen.length > 0) selectedCalendars.value = chosen;
    else if (selectedCalendars.value.join("|") === DEFAULT_CALENDAR)
      selectedCalendars.value = calendarPaths(folders);
    const preferred = viewTypeFromPreference(getPrefs().CalendarView);
    if (viewType.value === "month" && preferred) viewType.value = preferred;
  }

  // ---- calendars

  const savePreferences = () =>
    saveCalendarPreferences(availableCalendars.value, selectedCalendars.value);

  async function toggleCalendar(path: string): Promise<void> {
    const selected = selectedCalendars.value;
    selectedCalendars.value = selected.includes(path)
      ? selected.filter((p) => p !== path)
      : [...selected, path];
    await savePreferences();
    await loadEvents();
  }

  async function setCalendarColor(path: string, index: number): Promise<void> {
    if (!storeColorIndex(path, index)) return;
    await savePreferences();
    await loadEvents();
  }

  async function createCalendar(name: string): Promise<void> {
    await mailboxCreate(name, CALENDAR_CLASS);
    await loadCalendars();
    if (!selectedCalendars.value.includes(name))
      selectedCalendars.value = [...selectedCalendars.value, name];
    await savePreferences();
    await loadEvents();
  }

  // The preferences still name the calendar as it was until they are saved,
  // so the selection and colour follow the change after the calendars are
  // read again.
  async function deleteCalendar(path: string, withChildren = false): Promise<void> {
    await calendarClose(path).catch(() => undefined);
    await mailboxRemove(path, withChildren);
    await loadCalendars();
    forgetCalendarColor(path);
    selectedCalendars.value = selectedCalendars.value.filter((p) => p !== path);
    await savePreferences();
    await loadEvents();
  }

  async function renameCalendar(path: string, newPath: string): Promise<void> {
    await calendarClose(path).catch(() => undefined);
    await mailboxRename(path, newPath);
    const index = getCalendarColorIndex(path);
    const wasSelected = selectedCalendars.value.includes(path);
    await loadCalendars();
    forgetCalendarColor(path);
    if (index !== undefined) storeColorIndex(newPath, index);
    const others = selectedCalendars.value.filter((p) => p !== path && p !== newPath);
    selectedCalendars.value = wasSelected ? [...others, newPath] : others;
    await savePreferences();
    await loadEvents();
  }

  const isDefaultCalendar = (path: string) => path === DEFAULT_CALENDAR;
  const isSharedCalendar = (path: string) => path.startsWith("~");

  // ---- event writes

  /** Runs a write with `loading` set; a failure leaves its text in `error` and is rethrown. */
  async function writing<T>(fallback: string, write: () => Promise<T>): Promise<T> {
    loading.value = true;
    error.value = null;
    try {
      return await write();
    } catch (err) {
      error.value = getErrorMessage(err, fallback);
      throw err;
    } finally {
      loading.value = false;
    }
  }

  const listed = (uid: string) => events.value.find((event) => event.uid === uid);

  function createEvent(event: CalendarEvent, mailbox?: string): Promise<string> {
    return writing("Failed to create event", async () => {
      const uid = newEventUid();
      await calendarPublish(
        mailbox ?? calendarMailbox.value,
        { ...event, uid },
        { sendInvitations: hasAttendees(event) },
      );
      await loadEvents();
      return uid;
    });
  }

  function updateEvent(event: CalendarEvent, mailbox?: string): Promise<void> {
    return writing("Failed to update event", async () => {
      const entry = listed(event.uid);
      const target = mailbox ?? entry?.mailbox ?? DEFAULT_CALENDAR;
      const itemUID = event.itemUID ?? entry?.itemUID;
      const { newSequence } = await calendarUpdate(
        target,
        { ...event, itemUID },
        { sendUpdates: hasAttendees(event) },
      );
      if (!entry) return;
      const updated = {
        ...colored(event, entry.mailbox ?? target),
        sequence: newSequence,
        itemUID: entry.itemUID ?? itemUID,
      };
      events.value = events.value.map((e) => (e === entry ? updated : e));
    });
  }

  function updateEventInstance(
    event: CalendarEvent,
    recurrenceId: string,
    mailbox?: string,
  ): Promise<void> {
    return writing("Failed to update event instance", async () => {
      const target = mailbox ?? listed(event.uid)?.mailbox ?? DEFAULT_CALENDAR;
      await calendarPublish(
        target,
        { ...event, recurrenceId, recurrence: undefined },
        { sendInvitations: hasAttendees(event) },
      );
      await loadEvents();
    });
  }

  function deleteEvent(uid: string, sendCancellation = true, mailbox?: string): Promise<void> {
    return writing("Failed to delete event", async () => {
      const entry = listed(uid);
      await calendarCancel(
        mailbox ?? entry?.mailbox ?? calendarMailbox.value,
        entry?.itemUID || uid,
        {
          sendCancellation,
          recurrenceId: entry?.recurrenceId,
          allDay: entry?.allDay,
        },
      );
      events.value = events.value.filter((e) => e.uid !== uid);
      if (selectedEvent.value?.uid === uid) selectedEvent.value = null;
    });
  }

  function deleteEventInstance(
    uid: string,
    dtStart: string,
    sendCancellation = true,
  ): Promise<void> {
    return writing("Failed to delete event instance", async () => {
      const isOccurrence = (e: CalendarEvent) => e.uid === uid && e.dtStart === dtStart;
      const entry = events.value.find(isOccurrence) ?? listed(uid);
      await calendarCancel(entry?.mailbox ?? calendarMailbox.value, entry?.itemUID || uid, {
        sendCancellation,
        recurrenceId: dtStart,
        allDay: entry?.allDay,
      });
      events.value = events.value.filter((e) => !isOccurrence(e));
      const selected = selectedEvent.value;
      if (selected && isOccurrence(selected)) selectedEvent.value = null;
      await loadEvents();
    });
  }

  function respondToInvitation(uid: string, partstat: string): Promise<void> {
    return writing("Failed to respond to invitation", async () => {
      const entry = listed(uid);
      if (!entry) {
        error.value = "Event not found";
        return;
      }
      await calendarAccept(entry.mailbox ?? calendarMailbox.value, entry, {
        partstat,
        sendReply: true,
      });
      await loadEvents();
    });
  }

  // ---- selection and navigation

  function selectEvent(event: CalendarEvent | null): void {
    selectedEvent.value = event;
  }

  async function setViewType(type: CalendarViewType): Promise<void> {
    viewType.value = type;
    await loadEvents();
  }

  async function setCurrentDate(date: Date): Promise<void> {
    currentDate.value = new Date(date);
    await loadEvents();
  }

  const goToToday = () => setCurrentDate(new Date());
  const goToPrevious = () => setCurrentDate(stepDate(viewType.value, currentDate.value, -1));
  const goToNext = () => setCurrentDate(stepDate(viewType.value, currentDate.value, 1));

  /** Notices a new local day; the view follows when it showed the old one. */
  function refreshIfDayRolled(): boolean {
    const now = new Date();
    const today = dayKey(now);
    if (today === knownDay) return false;
    const previous = knownDay;
    knownDay = today;
    todayStamp.value += 1;
    if (dayKey(currentDate.value) === previous) {
      currentDate.value = now;
      void loadEvents().catch((err) => console.error("[Calendar] reload failed:", err));
    }
    return true;
  }

  function setPollHolds(list: PollHold[]): void {
    pollHolds.value = list;
  }

  function $reset(): void {
    life += 1;
    stopWatching?.();
    stopWatching = null;
    loadGuard.cancel();
    clearCalendarSessions();
    clearCalendarColors();
    events.value = [];
    selectedEvent.value = null;
    currentDate.value = new Date();
    todayStamp.value = 0;
    viewType.value = "month";
    loading.value = false;
    error.value = null;
    calendarMailbox.value = DEFAULT_CALENDAR;
    availableCalendars.value = [];
    selectedCalendars.value = [DEFAULT_CALENDAR];
    pollHolds.value = [];
    actionRequiredExpanded.value = false;
    pendingInvitations.value = [];
    lastFullLoadAt = 0;
    lastSelection = "";
    knownDay = dayKey(new Date());
    invitationsRunning = false;
  }
  registerCleanup("calendarStore", $reset);

  return {
    events,
    selectedEvent,
    currentDate,
    todayStamp,
    viewType,
    loading,
    error,
    calendarMailbox,
    availableCalendars,
    selectedCalendars,
    pollHolds,
    actionRequiredExpanded,
    pendingInvitations,
    eventsForCurrentView,
    todaysEvents,
    loadCalendars,
    loadEvents,
    loadEventsIfStale,
    loadPendingInvitations,
    toggleCalendar,
    getCalendarColor,
    getCalendarTextColor,
    setCalendarColor,
    getAvailableColors,
    getCalendarColorIndex,
    createCalendar,
    deleteCalendar,
    renameCalendar,
    isDefaultCalendar,
    isSharedCalendar,
    createEvent,
    updateEvent,
    updateEventInstance,
    deleteEvent,
    deleteEventInstance,
    respondToInvitation,
    selectEvent,
    setViewType,
    setCurrentDate,
    goToToday,
    goToPrevious,
    goToNext,
    refreshIfDayRolled,
    setPollHolds,
    $reset,
  };
});
