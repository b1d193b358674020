// The pinia store "contacts": the address books, the contacts of the
// selected book, the selection, search, sort and card preferences; loads
// over the server, reads vCards on selection, writes contacts and groups,
// and follows folder notifications.
import { defineStore } from "pinia";
import { computed, ref, toRaw, watch } from "vue";
import { registerCleanup } from "../../core/cleanup";
import { formRequestBody, getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import {
  clearAllRecentAddresses,
  contactAppend,
  getAutocompleteCache,
  registerGroupMembers,
  removeRecentAddress,
} from "../../mail/compose/completion";
import { offlineMode } from "../../offline/gate";
import { onMailboxModified, registerFolderSync, type FolderChange } from "../../mail/events";
import { createAsyncGuard } from "../../mail/store/guards";
import {
  closeContactsIndex,
  contactsIndexState,
  initContactsIndex,
  mailboxRows,
  triggerContactsSync,
} from "../contactsIndex";
import { searchDirectory } from "../directory";
import { enrichFromIndex } from "../enrichment";
import {
  CONTACT_CLASS,
  loadContactFolders,
  mainBook,
  visibleFolders as visibleOf,
} from "../folderList";
import { buildGroupCard, newGroupUid } from "../groupCard";
import { filterAndSort, groupByLetter, type SortField } from "../listing";
import { parseContactItem, searchForVCard } from "../vcardReaders";
import type { ZENROElement } from "../../core/xml";
import {
  defaultCardPrefs,
  newContact,
  type CardDisplayPrefs,
  type ContactFolder,
  type ContactFormData,
  type ContactItem,
  type GroupMember,
} from "../types";
import { cardPrefsStore } from "./cardPrefs";
import { contactFromForm, formForUpdate, recordFromSent } from "./formRecords";

export interface OpenFolder {
  handle: string;
  mailbox: string;
}

const LIST_FIELDS = ["Subject", "E-To", "FLAGS", "X-Telnum", "Organization"];
const BROWSE_LAST = "499";
const DELETE_PARALLEL = 10;

const uidBody = (uid: string) => formRequestBody({ xml: { node: "UID", body: { text: uid } } });
const memberText = (m: GroupMember) => (m.name ? `${m.name} <${m.email}>` : m.email);

export const useContactsStore = defineStore("contacts", () => {
  const contacts = ref<ContactItem[]>([]);
  const folders = ref<ContactFolder[]>([]);
  const selectedFolder = ref<ContactFolder | null>(null);
  const selectedContact = ref<ContactItem | null>(null);
  const selectedIds = ref(new Set<string>());
  const searchQuery = ref("");
  const loading = ref(false);
  const error = ref<string | null>(null);
  const sortField = ref<SortField>("lastName");
  const openFolder = ref<OpenFolder | null>(null);
  const expandedPaths = ref(new Set<string>());
  const prefs = cardPrefsStore();
  const cardDisplayPrefs = prefs.prefs;

  const visibleFolders = computed(() => visibleOf(folders.value));
  const filteredContacts = computed(() =>
    filterAndSort(contacts.value, searchQuery.value, sortField.value),
  );
  const contactsByLetter = computed(() => groupByLetter(filteredContacts.value, sortField.value));

  let stopFolderSync: (() => void) | null = null;
  let stopMailboxModified: (() => void) | null = null;

  // ---- list entries

  function replaceEntry(uid: string, next: ContactItem): void {
    contacts.value = contacts.value.map((c) => (c.uid === uid ? next : c));
    if (selectedContact.value?.uid === uid) selectedContact.value = next;
  }

  /**
   * Puts a written contact in place of `oldUid`. The server's own report of
   * the write may have arrived first, dropping the old entry, adding the new
   * one and clearing the selection.
   */
  function putWritten(oldUid: string, next: ContactItem, wasSelected: boolean): void {
    const list = contacts.value;
    const at = list.findIndex((c) => c.uid === oldUid || c.uid === next.uid);
    const rest = list.filter((c) => c.uid !== oldUid && c.uid !== next.uid);
    rest.splice(at < 0 ? rest.length : at, 0, next);
    contacts.value = rest;
    if (wasSelected) selectedContact.value = next;
  }

  function dropEntry(uid: string): void {
    contacts.value = contacts.value.filter((c) => c.uid !== uid);
    if (selectedContact.value?.uid === uid) selectedContact.value = null;
    if (selectedIds.value.has(uid)) {
      const next = new Set(selectedIds.value);
      next.delete(uid);
      selectedIds.value = next;
    }
  }

  function enrich(): void {
    if (!openFolder.value || !contactsIndexState.ready) return;
    try {
      // Raw entries: a filled entry is cloned when its card is read.
      const next = enrichFromIndex(
        toRaw(contacts.value),
        mailboxRows(openFolder.value.mailbox, 5000),
      );
      if (next) contacts.value = next;
    } catch (err) {
      console.error("[Contacts] Enrichment failed:", err);
    }
  }
  watch(() => [contactsIndexState.ready, contactsIndexState.lastSyncTime], enrich);

  // ---- notifications

  /** Merges what an update report carries into the entry. */
  function mergeReport(entry: ContactItem, item: ZENROElement): ContactItem {
    const parsed = parseContactItem(item);
    if (!parsed) return entry;
    const has = (tag: string) => (item._children ?? []).some((c) => c._tagName === tag);
    const next = { ...entry };
    if (has("FLAGS")) next.favorite = parsed.favorite;
    if (has("Subject")) next.name = parsed.name;
    if (has("Organization")) next.organization = parsed.organization;
    if (has("E-To") && !parsed.isGroup && !next.emails.includes(parsed.email)) {
      next.email = parsed.email;
      next.emails = [parsed.email, ...next.emails];
    }
    if (has("X-Telnum") && parsed.phone && !next.phones.includes(parsed.phone)) {
      next.phone = parsed.phone;
      next.phones = [parsed.phone, ...next.phones];
    }
    return next;
  }

  function registerAsyncHandlers(): void {
    stopMailboxModified?.();
    stopMailboxModified = onMailboxModified((mailbox, messages) => {
      if (messages === undefined) return;
      folders.value = folders.value.map((f) =>
        f.path === mailbox ? { ...f, count: messages } : f,
      );
    });
    stopFolderSync?.();
    stopFolderSync = null;
    const open = openFolder.value;
    if (!open) return;
    stopFolderSync = registerFolderSync(open.handle, open.mailbox, {
      onAdded: (change: FolderChange) => {
        if (loadGuard.isExecuting()) return;
        const contact = parseContactItem(change.data as ZENROElement);
        if (contact && !contacts.value.some((c) => c.uid === contact.uid))
          contacts.value = [...contacts.value, contact];
        triggerContactsSync();
      },
      onRemoved: (uid: string) => {
        dropEntry(uid);
        triggerContactsSync();
      },
      onUpdated: (change: FolderChange) => {
        const entry = contacts.value.find((c) => c.uid === change.uid);
        if (entry) replaceEntry(entry.uid, mergeReport(entry, change.data as ZENROElement));
        triggerContactsSync();
      },
    });
  }

  // ---- folders

  async function loadFolders(): Promise<void> {
    if (offlineMode.value) return;
    folders.value = await loadContactFolders(expandedPaths.value);
    if (!selectedFolder.value) selectedFolder.value = folders.value[0] ?? null;
    registerAsyncHandlers();
    prefs.reload();
    void initContactsIndex().catch((err) => console.error("[Contacts] Index start failed:", err));
  }

  function toggleFolderExpand(path: string): void {
    const next = new Set(expandedPaths.value);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    expandedPaths.value = next;
    folders.value = folders.value.map((f) =>
      f.path === path ? { ...f, expanded: next.has(path) } : f,
    );
  }

  // ---- loading contacts

  async function closeHandle(handle: string): Promise<void> {
    await getZENROClient()
      .request("folderClose", { folder: handle })
      .catch(() => undefined);
  }

  async function loadContactFolder(folder: ContactFolder): Promise<void> {
    const client = getZENROClient();
    const mailbox = folder.path;
    const handle = client.createFolderHandle(mailbox);
    const open = () =>
      client.request("folderOpen", {
        folder: handle,
        mailbox,
        mailboxClass: CONTACT_CLASS,
        sortField: "Subject",
        requestBody: formRequestBody({
          xmlList: LIST_FIELDS.map((name) => ({ node: "field", body: { text: name } })),
        }),
      });
    try {
      await open().catch(async () => {
        await closeHandle(handle);
        return open();
      });
      const { data } = await client.request("folderBrowse", {
        folder: handle,
        requestBody: formRequestBody({
          xml: { node: "index", atts: { from: "0", till: BROWSE_LAST } },
        }),
      });
      contacts.value = data
        .filter((el) => el._tagName === "folderReport" && el.UID)
        .map(parseContactItem)
        .filter((c): c is ContactItem => c !== null);
      openFolder.value = { handle, mailbox };
      registerAsyncHandlers();
      enrich();
    } catch (err) {
      await closeHandle(handle);
      openFolder.value = null;
      throw err;
    }
  }

  async function runLoad(folder: ContactFolder): Promise<void> {
    loading.value = true;
    error.value = null;
    if (folder.type !== "contacts") {
      // The book left behind must not report into the directory or recent list.
      stopFolderSync?.();
      stopFolderSync = null;
      openFolder.value = null;
    }
    try {
      if (folder.type === "domain") {
        try {
          contacts.value = await searchDirectory(folder.baseDN ?? "$domain$", searchQuery.value);
        } catch (err) {
          console.error("[Contacts] Directory search failed:", err);
          error.value = "Directory not available";
        }
      } else if (folder.type === "recent") {
        contacts.value = getAutocompleteCache().recentAddresses.map((r) =>
          newContact({
            uid: r.email,
            name: r.name || r.email,
            email: r.email,
            emails: [r.email],
            isRecentAddress: true,
            datasetKey: r.datasetKey,
          }),
        );
      } else if (folder.type === "contacts") {
        try {
          await loadContactFolder(folder);
        } catch (err) {
          error.value = getErrorMessage(err, "Failed to load contacts");
        }
      }
    } finally {
      loading.value = false;
    }
  }

  let loadedPath: string | null = null;
  const loadGuard = createAsyncGuard(async (folder: ContactFolder) => {
    if (folder.path !== loadedPath) contacts.value = [];
    loadedPath = folder.path;
    await runLoad(folder);
  });

  async function loadContacts(folder?: ContactFolder): Promise<void> {
    if (offlineMode.value) return;
    const target = folder ?? selectedFolder.value;
    if (target) await loadGuard.execute(target);
  }

  async function selectFolder(folder: ContactFolder): Promise<void> {
    selectedFolder.value = folder;
    selectedContact.value = null;
    selectedIds.value = new Set();
    await loadContacts(folder);
  }

  async function searchContacts(text: string): Promise<void> {
    searchQuery.value = text;
    if (selectedFolder.value?.type === "domain") await loadContacts(selectedFolder.value);
  }

  // ---- reading one contact

  async function selectContact(contact: ContactItem | null): Promise<void> {
    selectedContact.value = contact;
    const open = openFolder.value;
    if (!contact || contact.vCardLoaded || !open) return;
    try {
      const { data } = await getZENROClient().request("folderRead", {
        folder: open.handle,
        UID: contact.uid,
        totalSizeLimit: "100000",
      });
      const filled = structuredClone(toRaw(contact));
      for (const el of data) if (searchForVCard(el, filled)) break;
      filled.vCardLoaded = true;
      if (filled.isGroup) registerGroupMembers(filled.uid, filled.members.map(memberText));
      replaceEntry(contact.uid, filled);
    } catch (err) {
      console.error("[Contacts] Reading the contact failed:", err);
    }
  }

  // ---- writes

  /** The folder writes go to: the open one, else the selected book's path. */
  const writeTarget = () => ({
    mailbox: openFolder.value?.mailbox ?? selectedFolder.value?.path,
    folderHandle: openFolder.value?.handle,
  });

  async function createContact(form: ContactFormData): Promise<string> {
    const uid = await contactAppend(contactFromForm(form), writeTarget());
    putWritten(uid, recordFromSent(uid, contactFromForm(form), null), false);
    triggerContactsSync();
    return uid;
  }

  async function updateContact(uid: string, form: ContactFormData): Promise<void> {
    const old =
      contacts.value.find((c) => c.uid === uid) ??
      (selectedContact.value?.uid === uid ? selectedContact.value : null);
    const wasSelected = selectedContact.value?.uid === uid;
    const sent = formForUpdate(form, old);
    const newUid = await contactAppend(sent, { ...writeTarget(), uid });
    putWritten(uid, recordFromSent(newUid || uid, sent, old), wasSelected);
  }

  /** An open handle for group writes: the open folder, else the selected or main book. */
  async function groupFolder(): Promise<OpenFolder> {
    if (openFolder.value) return openFolder.value;
    const client = getZENROClient();
    const selected = selectedFolder.value?.type === "contacts" ? selectedFolder.value.path : "";
    const mailbox = selected || mainBook();
    const handle = client.createFolderHandle(mailbox);
    const params = { folder: handle, mailbox, mailboxClass: CONTACT_CLASS, sortField: "Subject" };
    await client.request("folderOpen", params).catch(() => client.request("folderReopen", params));
    return { handle, mailbox };
  }

  async function updateGroup(
    uid: string,
    group: { displayName: string; members: GroupMember[]; notes?: string },
  ): Promise<void> {
    const wasSelected = selectedContact.value?.uid === uid;
    const old =
      contacts.value.find((c) => c.uid === uid) ?? (wasSelected ? selectedContact.value : null);
    const vcardUid = old?.vcardUid || newGroupUid();
    const body = buildGroupCard({ ...group, vcardUid });
    const { handle, mailbox } = await groupFolder();
    const { data } = await getZENROClient().request("contactAppend", {
      folder: handle,
      targetMailbox: mailbox,
      report: "uid",
      body,
      replacesUID: uid,
      checkOld: "yes",
    });
    const reported = data.find((el) => typeof el.UID === "string");
    const newUid = typeof reported?.UID === "string" ? reported.UID : uid;
    putWritten(
      uid,
      newContact({
        uid: newUid,
        name: group.displayName,
        isGroup: true,
        members: group.members,
        notes: group.notes ?? "",
        vcardUid,
        favorite: old?.favorite ?? false,
      }),
      wasSelected,
    );
  }

  async function deleteContact(uid: string): Promise<void> {
    const contact = contacts.value.find((c) => c.uid === uid);
    if (contact?.isRecentAddress) {
      await removeRecentAddress(contact.email, contact.datasetKey);
    } else {
      const open = openFolder.value;
      if (!open) throw new Error("No folder open");
      await getZENROClient().request("messageRemove", {
        folder: open.handle,
        requestBody: uidBody(uid),
      });
    }
    dropEntry(uid);
    triggerContactsSync();
  }

  async function deleteSelectedContacts(): Promise<void> {
    const queue = [...selectedIds.value];
    const worker = async () => {
      for (let uid = queue.shift(); uid !== undefined; uid = queue.shift()) {
        await deleteContact(uid).catch((err) =>
          console.error("[Contacts] Delete of", uid, "failed:", err),
        );
      }
    };
    await Promise.all(Array.from({ length: Math.min(DELETE_PARALLEL, queue.length) }, worker));
    selectedIds.value = new Set();
  }

  async function toggleFavorite(contact: ContactItem): Promise<void> {
    const flip = (favorite: boolean) => {
      const entry = contacts.value.find((c) => c.uid === contact.uid);
      if (entry) replaceEntry(contact.uid, { ...entry, favorite });
      else if (selectedContact.value?.uid === contact.uid)
        selectedContact.value = { ...selectedContact.value, favorite };
    };
    const next = !contact.favorite;
    flip(next);
    try {
      const open = openFolder.value;
      if (!open) throw new Error("No folder open");
      await getZENROClient().request("messageMark", {
        folder: open.handle,
        flags: next ? "Flagged" : "Unflagged",
        requestBody: uidBody(contact.uid),
      });
    } catch (err) {
      flip(!next);
      throw err;
    }
  }

  async function clearAllRecents(): Promise<void> {
    await clearAllRecentAddresses();
    contacts.value = contacts.value.filter((c) => !c.isRecentAddress);
  }

  // ---- selection and view state

  function toggleSelect(uid: string): void {
    const next = new Set(selectedIds.value);
    if (next.has(uid)) next.delete(uid);
    else next.add(uid);
    selectedIds.value = next;
  }

  const selectAllContacts = () => {
    selectedIds.value = new Set(filteredContacts.value.map((c) => c.uid));
  };
  const deselectAllContacts = () => {
    selectedIds.value = new Set();
  };
  const setSortField = (field: SortField) => {
    sortField.value = field;
  };
  const setCardDisplayPref = <K extends keyof CardDisplayPrefs>(
    key: K,
    value: CardDisplayPrefs[K],
  ) => prefs.set(key, value);
  const clearError = () => {
    error.value = null;
  };
  const getOpenFolder = (): OpenFolder | null =>
    openFolder.value ? { ...openFolder.value } : null;

  function $reset(): void {
    stopFolderSync?.();
    stopMailboxModified?.();
    stopFolderSync = stopMailboxModified = null;
    loadGuard.cancel();
    prefs.reset();
    closeContactsIndex();
    contacts.value = [];
    folders.value = [];
    selectedFolder.value = null;
    selectedContact.value = null;
    selectedIds.value = new Set();
    searchQuery.value = "";
    loading.value = false;
    error.value = null;
    sortField.value = "lastName";
    openFolder.value = null;
    expandedPaths.value = new Set();
    loadedPath = null;
  }
  registerCleanup("contactsStore", $reset);

  return {
    contacts,
    folders,
    visibleFolders,
    selectedFolder,
    selectedContact,
    selectedIds,
    searchQuery,
    loading,
    error,
    sortField,
    cardDisplayPrefs,
    filteredContacts,
    contactsByLetter,
    openFolder,
    expandedPaths,
    loadFolders,
    loadContacts,
    selectFolder,
    selectContact,
    searchContacts,
    createContact,
    updateContact,
    updateGroup,
    deleteContact,
    toggleFavorite,
    toggleFolderExpand,
    setSortField,
    setCardDisplayPref,
    clearError,
    getOpenFolder,
    registerAsyncHandlers,
    toggleSelect,
    selectAllContacts,
    deselectAllContacts,
    deleteSelectedContacts,
    clearAllRecents,
    $reset,
  };
});

export { defaultCardPrefs };
