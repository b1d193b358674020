// Stand-in until the calendar store lands: the loads the main layout starts
// and the saves the offline journal watches, which cannot reach the server yet.
import { defineStore } from "pinia";

export const useCalendarStore = defineStore("calendar", () => {
  async function loadEvents(): Promise<void> {}
  async function loadCalendars(): Promise<void> {}
  async function createEvent(_event: Record<string, unknown>): Promise<string> {
    throw new Error("Events cannot be saved yet");
  }
  async function updateEvent(_uid: string, _event: Record<string, unknown>): Promise<void> {
    throw new Error("Events cannot be saved yet");
  }
  return { loadEvents, loadCalendars, createEvent, updateEvent };
});
