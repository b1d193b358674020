// Stand-in until the calendar store lands: the loads the main layout starts.
import { defineStore } from "pinia";

export const useCalendarStore = defineStore("calendar", () => {
  async function loadEvents(): Promise<void> {}
  async function loadCalendars(): Promise<void> {}
  return { loadEvents, loadCalendars };
});
