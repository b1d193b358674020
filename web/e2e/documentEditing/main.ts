// The document editor's front end on a page of its own, signed in to the test
// server, with its calls, the status texts each editor showed and the page's
// message and key listeners within the browser test's reach.
import { loadAllTranslations } from "../../src/app/i18n";
import { blobToBase64 } from "../../src/core/base64";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs, updateCachedPref } from "../../src/core/prefs";
import * as editing from "../../src/files/documentEditing";
import { closeSession } from "../../src/files/documentEditor/editors";
import { createComposer } from "../../src/mail/compose/registry";

// Listeners of the kinds the editors add while open, by target and type.
const listeners = new Set<string>();
for (const [name, target] of [
  ["window", window],
  ["document", document],
] as const) {
  const add = target.addEventListener.bind(target);
  const remove = target.removeEventListener.bind(target);
  target.addEventListener = ((type: string, fn: EventListener, options?: unknown) => {
    if (type === "message" || type === "keydown") listeners.add(`${name} ${type} ${String(fn)}`);
    add(type, fn, options as AddEventListenerOptions);
  }) as typeof target.addEventListener;
  target.removeEventListener = ((type: string, fn: EventListener, options?: unknown) => {
    listeners.delete(`${name} ${type} ${String(fn)}`);
    remove(type, fn, options as EventListenerOptions);
  }) as typeof target.removeEventListener;
}
const baseline = new Set(listeners);

// Every text each editor's status showed, in order.
const statuses = new Map<string, string[]>();
new MutationObserver(() => {
  for (const overlay of document.querySelectorAll<HTMLElement>(".collabora-overlay")) {
    const id = overlay.dataset.session ?? "";
    const text = overlay.querySelector(".collabora-status")?.textContent ?? "";
    const seen = statuses.get(id) ?? [];
    if (seen.at(-1) !== text) seen.push(text);
    statuses.set(id, seen);
  }
}).observe(document.body, { subtree: true, childList: true, characterData: true });

const outcome = async (opening: Promise<string>) =>
  opening.then(
    (id) => ({ id, error: "" }),
    (err: unknown) => ({ id: "", error: err instanceof Error ? err.message : String(err) }),
  );

loadAllTranslations();

const page = {
  async signIn(user: string, password: string) {
    await initEngine();
    await initZENROClient({ baseUrl: location.origin }).login(user, password);
    await readPrefs();
  },
  async enable(prefs: Record<string, string>, credentials?: [string, string]) {
    for (const [name, value] of Object.entries(prefs)) updateCachedPref(name, value);
    if (credentials) editing.setWopiCredentials(...credentials);
    await editing.initCollabora();
    return editing.isCollaboraEnabled();
  },
  openFile: (path: string) => outcome(editing.openFileInCollabora(path)),
  openAttachment: (folder: string, uid: number, partId: string, name: string) =>
    outcome(editing.openAttachmentInCollabora(folder, uid, partId, name)),
  close: (id: string) => closeSession(id),
  /** The base64 step of an attachment's bytes, for the benchmark. */
  blobToBase64,
  statuses: (id: string) => statuses.get(id) ?? [],
  /** The message and key listeners the page holds beyond those it started with. */
  editorListeners: () => [...listeners].filter((l) => !baseline.has(l)).length,
  minimizedComposer(subject: string) {
    const composer = createComposer({
      title: "compose.newMessage",
      draft: { to: ["bob@example.test"], cc: [], bcc: [], subject, body: "" },
    });
    composer.isMinimized = true;
  },
};

declare global {
  interface Window {
    documentEditingPage: typeof page;
  }
}
window.documentEditingPage = page;
document.getElementById("state")!.textContent = "ready";
