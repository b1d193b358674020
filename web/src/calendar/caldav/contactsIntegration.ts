// External address books in the contacts store: merged as folders, their
// contacts shown when one is selected, and contact writes routed to the
// external account while one is.

import { watch } from "vue";
import { getErrorMessage } from "../../core/errors";
import { useContactsStore } from "../../contacts/store";
import type { ContactFolder, ContactFormData, ContactItem } from "../../contacts/types";
import { useImapStore } from "../../mail/imap/store";
import {
  carddavContactToItem,
  contactToCarddavPayload,
  mergeContactChange,
} from "./contactMapping";
import * as facade from "./facade";
import { carddavPath, encId, isCarddavPath, parseCarddavPath } from "./paths";
import { useCaldavStore } from "./store";
import type { AddressBookInfo, DavAccount } from "./types";

/** When the contacts of a changed book are read again, in ms. */
const REFETCH_AFTER_MS = [1500, 5000];

const carddavAccounts = () =>
  (useImapStore().accounts as DavAccount[]).filter((a) => a.carddav_url && a.id);

/** Reads the address books of every CardDAV account; failures are logged. */
async function discoverAddressBooks(): Promise<void> {
  const caldav = useCaldavStore();
  await Promise.all(
    carddavAccounts().map(async (account) => {
      try {
        caldav.setAddressBooks(account.id, await facade.getAddressBooks(account.id));
      } catch (err) {
        console.warn("[caldav] address books of", account.id, "not listed:", getErrorMessage(err));
      }
    }),
  );
}

/** The contacts store's folders with one per known address book in place of earlier ones. */
function mergeBookFolders(): void {
  const contacts = useContactsStore();
  const caldav = useCaldavStore();
  const books: ContactFolder[] = carddavAccounts().flatMap((account) =>
    caldav.addressBooksOf(account.id).map((book) => ({
      path: carddavPath(account.id, book.id),
      name: `${book.name} (${account.name || account.email})`,
      type: "contacts" as const,
      count: 0,
      depth: 0,
      parentPath: "",
      hasChildren: false,
      expanded: false,
    })),
  );
  contacts.folders = [...contacts.folders.filter((f) => !isCarddavPath(f.path)), ...books];
}

/** The account and book of a folder path; null when it names no known book. */
async function bookOf(path: string): Promise<{ accountId: string; book: AddressBookInfo } | null> {
  const parsed = parseCarddavPath(path);
  if (!parsed || !parsed.accountId) return null;
  const caldav = useCaldavStore();
  if (!caldav.addressBooksByAccount[parsed.accountId]) {
    caldav.setAddressBooks(parsed.accountId, await facade.getAddressBooks(parsed.accountId));
  }
  const book = caldav.addressBooksOf(parsed.accountId).find((b) => encId(b.id) === parsed.encoded);
  return book ? { accountId: parsed.accountId, book } : null;
}

/** Shows the contacts of the book behind a CardDAV folder path. */
async function showBook(path: string): Promise<void> {
  const contacts = useContactsStore();
  try {
    const target = await bookOf(path);
    if (!target) return;
    const read = await useCaldavStore().loadContacts(target.accountId, target.book.id);
    contacts.contacts = read.map(carddavContactToItem);
    contacts.error = null;
  } catch (err) {
    contacts.contacts = [];
    contacts.error = getErrorMessage(err, "Failed to load CardDAV contacts");
  }
}

const selectedBookPath = () => {
  const path = useContactsStore().selectedFolder?.path;
  return isCarddavPath(path) ? path : null;
};

function scheduleRefetches(): void {
  for (const ms of REFETCH_AFTER_MS) {
    setTimeout(() => {
      const path = selectedBookPath();
      if (path) void showBook(path);
    }, ms);
  }
}

/** Puts the written contact in the list in place of any entry with its uid. */
function putContact(item: ContactItem): void {
  const contacts = useContactsStore();
  const at = contacts.contacts.findIndex((c) => c.uid === item.uid);
  contacts.contacts =
    at < 0 ? [...contacts.contacts, item] : contacts.contacts.map((c, i) => (i === at ? item : c));
  if (contacts.selectedContact?.uid === item.uid) contacts.selectedContact = item;
}

/** The selected folder's book for a write; throws when it names none. */
async function writeTarget(path: string): Promise<{ accountId: string; bookId: string }> {
  const target = await bookOf(path);
  if (!target) throw new Error(`Unknown address book (${path})`);
  return { accountId: target.accountId, bookId: target.book.id };
}

const installedOn = new WeakSet<object>();

/**
 * Installs the address books into the contacts store: discovery now and
 * whenever the accounts change, the folder merge after every folder load,
 * the book's contacts on selection, and the routed writes.
 */
export function installContactsIntegration(): void {
  const contacts = useContactsStore();
  if (installedOn.has(contacts)) return;
  installedOn.add(contacts);
  const log = (err: unknown) => console.warn("[caldav]", getErrorMessage(err));

  watch(
    () =>
      carddavAccounts()
        .map((a) => `${a.id}\u0000${a.carddav_url}`)
        .join("\n"),
    () => void discoverAddressBooks().then(mergeBookFolders).catch(log),
    { immediate: true },
  );

  const own = {
    loadFolders: contacts.loadFolders,
    loadContacts: contacts.loadContacts,
    selectFolder: contacts.selectFolder,
    createContact: contacts.createContact,
    updateContact: contacts.updateContact,
    deleteContact: contacts.deleteContact,
    deleteSelectedContacts: contacts.deleteSelectedContacts,
  };

  contacts.loadFolders = async (): Promise<void> => {
    await own.loadFolders();
    mergeBookFolders();
  };

  contacts.loadContacts = async (folder?: ContactFolder): Promise<void> => {
    await own.loadContacts(folder);
    const path = (folder ?? contacts.selectedFolder)?.path;
    if (isCarddavPath(path)) await showBook(path);
  };

  contacts.selectFolder = async (folder: ContactFolder): Promise<void> => {
    await own.selectFolder(folder);
    if (isCarddavPath(folder.path)) await showBook(folder.path);
  };

  contacts.createContact = async (form: ContactFormData): Promise<string> => {
    const path = selectedBookPath();
    if (!path) return own.createContact(form);
    const { accountId, bookId } = await writeTarget(path);
    const payload = contactToCarddavPayload(form, bookId);
    const uid = await facade.createContact(accountId, bookId, payload);
    putContact(carddavContactToItem({ ...payload, uid }));
    scheduleRefetches();
    return uid;
  };

  contacts.updateContact = async (uid: string, form: ContactFormData): Promise<void> => {
    const path = selectedBookPath();
    if (!path) return own.updateContact(uid, form);
    const { accountId, bookId } = await writeTarget(path);
    const lastRead = useCaldavStore()
      .contactsOf(accountId, bookId)
      .find((c) => c.uid === uid);
    const record = mergeContactChange(lastRead, contactToCarddavPayload(form, bookId, uid));
    await facade.updateContact(accountId, bookId, uid, record);
    putContact(carddavContactToItem(record));
    scheduleRefetches();
  };

  contacts.deleteContact = async (uid: string): Promise<void> => {
    const path = selectedBookPath();
    if (!path) return own.deleteContact(uid);
    const { accountId, bookId } = await writeTarget(path);
    try {
      await facade.deleteContact(accountId, bookId, uid);
    } catch (err) {
      // Gone on the server already: as good as deleted.
      if (!/not found/i.test(getErrorMessage(err, String(err)))) throw err;
    }
    contacts.contacts = contacts.contacts.filter((c) => c.uid !== uid);
    if (contacts.selectedContact?.uid === uid) contacts.selectedContact = null;
    scheduleRefetches();
  };

  // The store's own removes the selection through its own delete, which
  // would ask the server for a book that is not there.
  contacts.deleteSelectedContacts = async (): Promise<void> => {
    if (!selectedBookPath()) return own.deleteSelectedContacts();
    for (const uid of [...contacts.selectedIds]) {
      await contacts
        .deleteContact(uid)
        .catch((err) => console.error("[caldav] delete of", uid, "failed:", getErrorMessage(err)));
    }
    contacts.selectedIds = new Set();
  };
}
