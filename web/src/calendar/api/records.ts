// The calendar module's records and constants: events as the list and the
// full read give them, folder entries, recurrence rules.

import type { EventAttachment } from "../caldav/types";

export const ATTENDEE_ROLE = {
  REQUIRED: "REQ-PARTICIPANT",
  OPTIONAL: "OPT-PARTICIPANT",
  INFORM: "NON-PARTICIPANT",
} as const;

export const BUSY_STATUS = {
  BUSY: "BUSY",
  FREE: "FREE",
  TENTATIVE: "TENTATIVE",
  UNAVAILABLE: "UNAVAILABLE",
} as const;

export const ALARM_ACTION = "DISPLAY";
export const ALARM_DESCRIPTION = "REMINDER";
export const DAYLONG_ATTR_VALUE = "DATE";

export interface RecurrenceData {
  frequency: string;
  count?: number;
  until?: string;
  interval?: number;
  byDay?: string[];
  byMonthDay?: number[];
  byMonth?: number[];
  bySetPos?: number[];
  wkst?: string;
}

export interface CalendarOrganizer {
  name?: string;
  contact: string;
}

export interface CalendarAttendee {
  email: string;
  name?: string;
  role?: string;
  partstat?: string;
  rsvp?: boolean;
}

export interface CalendarAlarm {
  action?: string;
  trigger: string;
  description?: string;
}

export interface CalendarAttachment {
  name: string;
  size: number;
  type: string;
  subType: string;
  partId: string;
}

/** An attachment of a stored item that a publish carries over (re-uploaded). */
export interface ExistingAttachmentRef {
  uid: string;
  partId: string;
  name?: string;
}

/** A file of the user's storage attached by its path. */
export interface AttachmentStoragePath {
  path: string;
  type?: string;
  subType?: string;
  name?: string;
}

/**
 * An event: the list fields of `parseCalendarEvent`, the full fields of
 * `parseFullEvent` and what a publish takes besides.
 */
export interface CalendarEvent {
  uid: string;
  itemUID?: string;
  sequence?: number;
  summary?: string;
  description?: string;
  location?: string;
  dtStart: string;
  dtEnd: string;
  allDay: boolean;
  busyStatus?: string;
  accessClass?: string;
  status?: string;
  priority?: number;
  userIsOrganizer?: boolean;
  recurrence?: RecurrenceData;
  recurrenceId?: string;
  calendar?: string;
  mailbox?: string;
  color?: string;
  organizer?: CalendarOrganizer;
  attendees?: CalendarAttendee[];
  alarms?: CalendarAlarm[];
  attachments?: CalendarAttachment[];
  iCalendarXml?: string;
  existingAttachmentRefs?: ExistingAttachmentRef[];
  attachmentUploadIds?: string[];
  attachmentStoragePaths?: AttachmentStoragePath[];
  /** The attachments of an event of an external calendar. */
  caldavAttachments?: EventAttachment[];
}

export interface CalendarFolder {
  path: string;
  name: string;
  messages: number;
  unseen: number;
  owner?: string;
  children?: CalendarFolder[];
  isOwnerNode?: boolean;
  isSharedRoot?: boolean;
}

export interface FreeBusySlot {
  start: string;
  end: string;
  type: string;
}
