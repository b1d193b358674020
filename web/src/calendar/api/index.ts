// The calendar module: the server's calendar requests, event records and
// their XML, colours and the calendar preferences.

export * from "./records";
export { diagNow, formatZENRODate, parseCalendarDate } from "./dates";
export { buildICalXml, buildRruleString, parseRruleString } from "./ical";
export { parseCalendarEvent, parseFullEvent, serializeZENRONode } from "./parse";
export { randomBase36 } from "./randomId";
export {
  calendarClose,
  clearCalendarSessions,
  closeAllCalendars,
  getCalendarSession,
  getOpenCalendars,
  invalidateSession,
} from "./sessions";
export { findCalendarFolders, folderOwnerEmail, nestCalendarsByPath } from "./folders";
export {
  clearCalendarColors,
  forgetCalendarColor,
  getAvailableColors,
  getCalendarColor,
  getCalendarColorIndex,
  getCalendarTextColor,
  loadCalendarPreferences,
  saveCalendarPreferences,
  setCalendarColor,
} from "./colors";
export {
  acceptCalendarInvitation,
  calendarAccept,
  calendarCancel,
  calendarPublish,
  calendarRead,
  calendarUpdate,
  findEvents,
  freeBusyRead,
  processCalendarReply,
} from "./requests";
