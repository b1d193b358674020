// The native records of external calendars and address books, as the
// caldav_ and carddav_ commands exchange them.

export interface CalendarInfo {
  id: string;
  name: string;
  color: string | null;
  writable: boolean;
}

export interface AddressBookInfo {
  id: string;
  name: string;
  writable: boolean;
}

export interface DavAddress {
  name: string;
  email: string;
}

export interface EventAttachment {
  filename: string;
  mime_type: string;
  url: string;
  inline_base64: string;
  size: number;
}

export interface CalDavEvent {
  uid: string;
  calendar_id: string;
  summary: string;
  description: string;
  location: string;
  start: string;
  end: string;
  all_day: boolean;
  recurrence: string | null;
  attendees: DavAddress[];
  organizer: DavAddress | null;
  status: string;
  color?: string | null;
  attachments?: EventAttachment[];
  ical_raw: string;
}

export interface LabeledValue {
  label: string;
  value: string;
}

export interface DavPostalAddress {
  label: string;
  street: string;
  city: string;
  region: string;
  postal_code: string;
  country: string;
}

export interface CardDavContact {
  uid: string;
  addressbook_id: string;
  full_name: string;
  first_name: string;
  last_name: string;
  middle_name?: string;
  name_prefix?: string;
  name_suffix?: string;
  nickname?: string;
  emails: LabeledValue[];
  phones: LabeledValue[];
  urls?: LabeledValue[];
  impps?: LabeledValue[];
  organization: string;
  department?: string;
  title: string;
  addresses: DavPostalAddress[];
  birthday: string | null;
  anniversary?: string | null;
  notes: string;
  categories?: string[];
  x509_base64?: string;
  photo?: string;
  vcard_raw: string;
}

/** An external account as the `imap` store lists it. */
export interface DavAccount {
  id: string;
  name: string;
  email: string;
  caldav_url?: string | null;
  carddav_url?: string | null;
}
