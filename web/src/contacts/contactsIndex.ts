// Stand-in for the local contacts index until it lands: the same calls and
// observable state, over rows held in memory (none unless seeded).
import { reactive } from "vue";

export interface ContactsIndexRow {
  mailbox: string;
  uid: number;
  date: number;
  type: string;
  fullName: string;
  firstName: string;
  lastName: string;
  emails: string;
  phones: string;
  organization: string;
  department: string;
  title: string;
  addresses: string;
  notes: string;
  birthday: string;
  website: string;
  members: string;
  flags: string;
  hasCertificate: boolean;
  certificate: string;
}

export const contactsIndexState = reactive({ ready: false, rowCount: 0, lastSyncTime: 0 });

let rows: ContactsIndexRow[] = [];

/** Puts rows in the index as its sync would. */
export function seedContactsIndex(next: ContactsIndexRow[]): void {
  rows = next;
  contactsIndexState.rowCount = rows.length;
  contactsIndexState.lastSyncTime = Date.now();
}

export async function initContactsIndex(): Promise<boolean> {
  contactsIndexState.ready = true;
  return true;
}

export function closeContactsIndex(): void {
  rows = [];
  Object.assign(contactsIndexState, { ready: false, rowCount: 0, lastSyncTime: 0 });
}

export function triggerContactsSync(): void {}

export function searchContacts(
  text: string,
  options: { limit?: number; mailboxes?: string[] } = {},
): ContactsIndexRow[] {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  return rows
    .filter((row) => !options.mailboxes || options.mailboxes.includes(row.mailbox))
    .filter((row) => words.every((w) => Object.values(row).join(" ").toLowerCase().includes(w)))
    .slice(0, options.limit ?? 200);
}

/** The rows of one mailbox by full name. */
export function mailboxRows(mailbox: string, limit: number): ContactsIndexRow[] {
  return rows
    .filter((row) => row.mailbox === mailbox)
    .sort((a, b) => a.fullName.localeCompare(b.fullName))
    .slice(0, limit);
}
