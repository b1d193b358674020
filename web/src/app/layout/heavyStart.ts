// Starting the module stores once per sign-in. The flags live on the window so
// that a re-mounted layout knows the stores are already loaded; the sign-out
// event clears them for the next user.
import { clientServices } from "../../core/services";
import { ensureStandardMailboxes } from "../../core/mailboxAdmin";
import { useCalendarStore } from "../../calendar/store";
import { usePresenceStore } from "../../chat/presence";
import { useIMStore } from "../../chat/store";
import { useContactsStore } from "../../contacts/store";
import { initCollabora } from "../../files/documentEditing";
import { useMailingListsStore } from "../../lists/store";
import { useImapStore } from "../../mail/imap";
import { useMailStore } from "../../mail/store";
import { useNotesStore } from "../../notes/store";
import { useTasksStore } from "../../tasks/store";
import { offlineMode } from "../../offline/gate";
import { getMailboxSnapshot } from "../../offline/snapshots";

declare global {
  interface Window {
    __mainLayoutHeavyDone?: boolean;
    __mainLayoutHeavyLogoutHooked?: boolean;
  }
}

const COLLABORA_DELAY_MS = 3000;
const RESUME_USER_KEY = "norva-resume-username";

export function isHeavyStartDone(): boolean {
  return window.__mainLayoutHeavyDone === true;
}

// The document editor's delayed start; a sign-out before it fires cancels it.
let editorStart: ReturnType<typeof setTimeout> | undefined;

function hookLogoutReset(): void {
  if (window.__mainLayoutHeavyLogoutHooked) return;
  window.__mainLayoutHeavyLogoutHooked = true;
  window.addEventListener("norva-zenro-logout", () => {
    window.__mainLayoutHeavyDone = false;
    clearTimeout(editorStart);
    editorStart = undefined;
  });
}

function resumeUser(): string {
  try {
    return localStorage.getItem(RESUME_USER_KEY) ?? "";
  } catch {
    return "";
  }
}

function logFailure(label: string): (err: unknown) => void {
  return (err) => console.error(label, err);
}

/** Loads every module store from the server; once until the next sign-out. */
export async function runHeavyStart(): Promise<void> {
  hookLogoutReset();
  window.__mainLayoutHeavyDone = true;
  const trace = (text: string) => clientServices().bootTrace(text);

  const user = resumeUser();
  // A user with a stored mailbox list already has the standard mailboxes.
  if (!user || !getMailboxSnapshot(user)?.length) {
    try {
      await ensureStandardMailboxes();
    } catch (err) {
      console.error("[MainLayout] ensureStandardMailboxes failed:", err);
    }
  }
  trace("ensureStandardMailboxes complete");

  const mail = useMailStore();
  void mail.loadMailboxes().catch(logFailure("[MainLayout] loadMailboxes failed:"));
  void useMailingListsStore()
    .loadLists()
    .catch(() => undefined);
  void useImapStore().init().catch(logFailure("[MainLayout] imap.init failed:"));
  // Presence rides on the messaging session, so it waits for it; a failure
  // must not keep the other modules from loading.
  try {
    await useIMStore().initialize();
  } catch (err) {
    console.error("[MainLayout] im.initialize failed:", err);
  }
  void usePresenceStore()
    .initialize()
    .catch(logFailure("[MainLayout] presence.initialize failed:"));
  clearTimeout(editorStart);
  editorStart = setTimeout(() => void initCollabora(), COLLABORA_DELAY_MS);
  void useTasksStore().loadFolders().catch(logFailure("[MainLayout] tasks.loadFolders failed:"));
  const calendar = useCalendarStore();
  void calendar.loadEvents().catch(logFailure("[MainLayout] boot calendar.loadEvents failed:"));
  void calendar.loadCalendars().catch(logFailure("[MainLayout] pre-warm calendars failed:"));
  void useNotesStore().loadFolders().catch(logFailure("[MainLayout] pre-warm notes failed:"));
  const contacts = useContactsStore();
  void contacts
    .loadFolders()
    .then(() => contacts.loadContacts())
    .catch(logFailure("[MainLayout] pre-warm contacts failed:"));
  void clientServices()
    .initFilesIndex()
    .catch(logFailure("[MainLayout] pre-warm files index failed:"));
}

/**
 * The layout's start on mount: in the offline mode only the external
 * accounts (no server request until the connection returns); else the heavy
 * start unless this sign-in already ran it.
 */
export async function startLayout(): Promise<void> {
  clientServices().bootTrace("MainLayout onMounted entered");
  if (offlineMode.value) {
    console.log("[MainLayout] offline mode — running IMAP init only, skipping other ZENRO work");
    void useImapStore().init().catch(logFailure("[MainLayout] imap.init failed:"));
    return;
  }
  if (!isHeavyStartDone()) await runHeavyStart();
}
