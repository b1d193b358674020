// Editor sessions: opening a temporary copy, the frame's messages, Save,
// Save As, Close, minimise and restore.
import { blobToBase64 } from "../../core/base64";
import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { canOpenInCollaboraByExtension, getExtension, showFileSaveDialog } from "../fileTypes";
import {
  fileCopy,
  fileDirCreate,
  fileRemove,
  lockFileItem,
  testFileLock,
  unlockFileItem,
  writeBinaryFile,
} from "../storage";
import { imapApi } from "../../mail/imap/imapApi";
import { config, ensureWopiToken, log } from "./config";
import { buildCollaboraUrl } from "./editorUrl";
import { buildOverlay, setHeader, type OverlayParts } from "./overlay";
import {
  front,
  minimizedTabs,
  newSessionId,
  sessions,
  tabTitle,
  type EditorSession,
  type WopiData,
} from "./sessionState";
import { renderTabsBar } from "./tabsBar";

export const TEMP_FOLDER = "private/$CollaboraTemp";
const IMAP_PREFIX = "__imap__/";
const SETTLE_MS = 500;
const SAVED_MS = 2000;

const stripSlash = (path: string) => path.replace(/^\/+/, "");
const parentOf = (path: string) => {
  const clean = stripSlash(path);
  const slash = clean.lastIndexOf("/");
  return slash < 0 ? "/" : "/" + clean.slice(0, slash);
};
const lastSegment = (path: string) => stripSlash(path).split("/").pop() ?? "";
// An attachment's or a URL's name may hold "/", which in a storage path would
// name a folder: the temporary copy and the proposed Save As name avoid it.
const storageName = (name: string) => name.replace(/\//g, "_");
const tempPathFor = (name: string) => `${TEMP_FOLDER}/${Date.now()}_${storageName(name)}`;

function requireSupported(fileName: string): void {
  if (!canOpenInCollaboraByExtension(fileName)) throw new Error("Not a supported Office document");
}

let listening = false;
const overlays = new Map<string, OverlayParts>();

function setStatus(session: EditorSession, text: string): void {
  session.status.textContent = text;
}

function bringToFront(session: EditorSession): void {
  front.z += 1;
  session.overlay.style.zIndex = String(front.z);
  front.id = session.id;
}

function sessionOfFrame(source: MessageEventSource | null): EditorSession | undefined {
  if (!source) return undefined;
  for (const session of sessions.values())
    if (session.frame.contentWindow === source) return session;
  return undefined;
}

function onMessage(event: MessageEvent): void {
  const session = sessionOfFrame(event.source);
  if (!session) return;
  type FrameMessage = { MessageId?: string; Values?: Record<string, unknown> } | null;
  let message: FrameMessage;
  try {
    message = (
      typeof event.data === "string" ? JSON.parse(event.data) : event.data
    ) as FrameMessage;
  } catch {
    return;
  }
  const values = message?.Values ?? {};
  if (message?.MessageId === "App_LoadingStatus" && values.Status === "Document_Loaded") {
    session.collaboraReady = true;
    setStatus(session, "Editing");
  } else if (
    message?.MessageId === "Action_Save_Resp" ||
    (message?.MessageId === "Doc_ModifiedStatus" && values.Modified === false)
  ) {
    const callback = session.saveCallback;
    if (callback) setTimeout(callback, SETTLE_MS);
  }
}

function frontSession(): EditorSession | undefined {
  const session = sessions.get(front.id);
  return session && !session.isMinimized ? session : undefined;
}

function onKey(event: KeyboardEvent): void {
  const session = frontSession();
  if (!session) return;
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") {
    event.preventDefault();
    if (!session.wopiData.readOnly) void saveDocument(session.id);
  } else if (event.key === "Escape") {
    event.preventDefault();
    void closeSession(session.id);
  }
}

function listen(on: boolean): void {
  if (on === listening) return;
  listening = on;
  const method = on ? "addEventListener" : "removeEventListener";
  window[method]("message", onMessage as EventListener);
  document[method]("keydown", onKey as EventListener);
}

function post(session: EditorSession, message: object): void {
  session.frame.contentWindow?.postMessage(JSON.stringify(message), "*");
}

function openEditor(data: WopiData): string {
  const id = newSessionId();
  const parts = buildOverlay(id, tabTitle(data), data, {
    minimize: () => minimizeSession(id),
    save: () => void saveDocument(id),
    saveAs: () => void saveDocumentAs(id),
    close: () => void closeSession(id),
    focus: () => {
      const s = sessions.get(id);
      if (s) bringToFront(s);
    },
  });
  const session: EditorSession = {
    id,
    wopiData: data,
    overlay: parts.overlay,
    frame: parts.frame,
    status: parts.status,
    isMinimized: false,
    collaboraReady: false,
    saveCallback: null,
    saveTimer: null,
    saveAsInProgress: false,
  };
  sessions.set(id, session);
  overlays.set(id, parts);
  parts.frame.addEventListener("load", () => {
    if (!parts.frame.src) return;
    post(session, { MessageId: "Host_PostmessageReady" });
    if (!session.collaboraReady) setStatus(session, "Ready");
  });
  document.body.appendChild(parts.overlay);
  parts.frame.src = data.collaboraEditorUrl;
  bringToFront(session);
  listen(true);
  log(`Opened ${data.fileName}`, "INFO", id);
  return id;
}

/** Asks the editor to write its changes and waits for its word, or the save time-out. */
function flush(session: EditorSession): Promise<void> {
  if (!session.frame.contentWindow) return Promise.resolve();
  return new Promise((resolve) => {
    if (session.saveTimer) clearTimeout(session.saveTimer);
    const done = () => {
      if (session.saveTimer) clearTimeout(session.saveTimer);
      session.saveTimer = null;
      session.saveCallback = null;
      resolve();
    };
    session.saveCallback = done;
    session.saveTimer = setTimeout(() => {
      log("Save: flush timeout, continuing anyway", "WARN", session.id);
      done();
    }, config.saveTimeout);
    post(session, {
      MessageId: "Action_Save",
      Values: { DontTerminateEdit: true, DontSaveIfUnmodified: false, Notify: true },
    });
  });
}

function showSaved(session: EditorSession): void {
  setStatus(session, "Saved!");
  setTimeout(() => {
    if (sessions.has(session.id)) setStatus(session, "Editing");
  }, SAVED_MS);
}

export async function saveDocument(id: string): Promise<void> {
  const session = sessions.get(id);
  if (!session) return;
  const data = session.wopiData;
  if (!data.originalFilePath) {
    setStatus(session, "Save failed!");
    log("Save failed: no source path", "ERROR", id);
    return;
  }
  setStatus(session, "Saving...");
  try {
    await flush(session);
    if (!sessions.has(id)) return;
    await fileCopy(data.tempFilePath, data.originalFilePath, { overwrite: true });
    showSaved(session);
  } catch (err) {
    log(`Save failed: ${getErrorMessage(err)}`, "ERROR", id);
    setStatus(session, "Save failed!");
  }
}

export async function saveDocumentAs(id: string): Promise<void> {
  const session = sessions.get(id);
  if (!session || session.saveAsInProgress) return;
  const data = session.wopiData;
  const proposed = storageName(data.originalFileName || data.fileName);
  const choice = await showFileSaveDialog(proposed, "Save Document As");
  if (!choice || !sessions.has(id)) return;
  session.saveAsInProgress = true;
  try {
    const extension = getExtension(proposed);
    let target = stripSlash(choice.fullPath);
    if (extension && !target.toLowerCase().endsWith("." + extension)) target += "." + extension;
    const newName = lastSegment(target);
    setStatus(session, "Saving...");
    if (!data.readOnly) await flush(session);
    await fileCopy(data.tempFilePath, target, { overwrite: true });
    const freshTemp = tempPathFor(newName);
    await fileCopy(target, freshTemp, { overwrite: true });
    await fileRemove(data.tempFilePath).catch(() => undefined);
    if (data.originalLockToken) {
      await unlockFileItem(data.originalFilePath, data.originalLockToken).catch((err) =>
        log(`unlock failed (OVK will expire it): ${getErrorMessage(err)}`, "WARN", id),
      );
    }
    data.originalLockToken = null;
    await ensureWopiToken();
    const { url, wopiSrc } = await buildCollaboraUrl(freshTemp, false);
    Object.assign(data, {
      filePath: freshTemp,
      fileName: newName,
      originalFileName: newName,
      originalFilePath: target,
      targetDirectory: parentOf(target),
      tempFilePath: freshTemp,
      collaboraEditorUrl: url,
      wopiSrc,
      isAttachment: false,
      readOnly: false,
    });
    const parts = overlays.get(id)!;
    setHeader(parts, newName, { readOnly: false, isAttachment: false });
    session.collaboraReady = false;
    session.frame.src = url;
    showSaved(session);
  } catch (err) {
    log(`Save As failed: ${getErrorMessage(err)}`, "ERROR", id);
    setStatus(session, "Save As failed!");
  } finally {
    session.saveAsInProgress = false;
  }
}

export async function closeSession(id: string): Promise<void> {
  const session = sessions.get(id);
  if (!session) return;
  if (session.saveTimer) clearTimeout(session.saveTimer);
  session.saveTimer = null;
  session.saveCallback = null;
  sessions.delete(id);
  overlays.delete(id);
  session.overlay.remove();
  const tab = minimizedTabs.findIndex((t) => t.id === id);
  if (tab >= 0) minimizedTabs.splice(tab, 1);
  front.id = [...sessions.keys()].pop() ?? "";
  if (sessions.size === 0) listen(false);
  renderTabsBar();
  const data = session.wopiData;
  await fileRemove(data.tempFilePath).catch(() => undefined);
  if (data.originalLockToken) {
    await unlockFileItem(data.originalFilePath, data.originalLockToken).catch((err) =>
      log(`unlock failed (OVK will expire it): ${getErrorMessage(err)}`, "WARN", id),
    );
  }
  log("Closed", "INFO", id);
}

export function minimizeSession(id: string): void {
  const session = sessions.get(id);
  if (!session || session.isMinimized) return;
  session.isMinimized = true;
  session.overlay.style.display = "none";
  minimizedTabs.push({ id, title: tabTitle(session.wopiData), type: "collabora" });
  renderTabsBar();
}

export function restoreSession(id: string): void {
  const session = sessions.get(id);
  if (!session) return;
  session.isMinimized = false;
  session.overlay.style.display = "";
  const tab = minimizedTabs.findIndex((t) => t.id === id);
  if (tab >= 0) minimizedTabs.splice(tab, 1);
  bringToFront(session);
  renderTabsBar();
}

async function lockOrAskReadOnly(path: string, name: string): Promise<string | null> {
  try {
    return (await lockFileItem(path, 300)).token;
  } catch (err) {
    if (!getErrorMessage(err, "").includes("storage file is locked")) throw err;
    const owner = await testFileLock(path)
      .then((state) => state.owner)
      .catch(() => undefined);
    const question = owner
      ? `${name} is being edited by ${owner}. Open read-only?`
      : `${name} is currently locked. Open read-only?`;
    if (!window.confirm(question)) throw new Error("cancelled (file locked)", { cause: err });
    return null;
  }
}

export async function openFileInCollabora(path: string, fileName?: string): Promise<string> {
  const name = fileName || lastSegment(path);
  requireSupported(name);
  await ensureWopiToken();
  const source = stripSlash(path);
  const lockToken = await lockOrAskReadOnly(source, name);
  try {
    await fileDirCreate(TEMP_FOLDER).catch(() => undefined);
    const temp = tempPathFor(name);
    await fileCopy(source, temp, { overwrite: true });
    const { url, wopiSrc } = await buildCollaboraUrl(temp, false);
    return openEditor({
      filePath: temp,
      fileName: name,
      wopiSrc,
      collaboraEditorUrl: url,
      targetDirectory: parentOf(source),
      originalFileName: name,
      originalFilePath: source,
      tempFilePath: temp,
      originalLockToken: lockToken,
      readOnly: lockToken === null,
      isAttachment: false,
    });
  } catch (err) {
    if (lockToken) await unlockFileItem(source, lockToken).catch(() => undefined);
    throw err;
  }
}

async function openBytesReadOnly(base64: string, fileName: string): Promise<string> {
  await ensureWopiToken();
  await fileDirCreate(TEMP_FOLDER).catch(() => undefined);
  const temp = tempPathFor(fileName);
  await writeBinaryFile(temp, base64);
  const { url, wopiSrc } = await buildCollaboraUrl(temp, true);
  return openEditor({
    filePath: temp,
    fileName,
    wopiSrc,
    collaboraEditorUrl: url,
    targetDirectory: "/",
    originalFileName: fileName,
    originalFilePath: "",
    tempFilePath: temp,
    originalLockToken: null,
    readOnly: true,
    isAttachment: true,
  });
}

async function fetchBase64(url: string, failure: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${failure}: HTTP ${response.status}`);
  return blobToBase64(await response.blob());
}

export async function openAttachmentInCollabora(
  folder: string,
  uid: number,
  partId: string,
  fileName: string,
): Promise<string> {
  requireSupported(fileName);
  let base64: string;
  if (folder.startsWith(IMAP_PREFIX)) {
    const rest = folder.slice(IMAP_PREFIX.length);
    const slash = rest.indexOf("/");
    if (slash < 0) throw new Error(`Malformed IMAP folder path: ${folder}`);
    const answer = await imapApi.getAttachmentBase64(
      rest.slice(0, slash),
      rest.slice(slash + 1),
      String(uid),
      partId,
    );
    base64 = answer.data_base64;
  } else {
    const client = getZENROClient();
    const url =
      `${client.getBaseUrl().replace(/\/+$/, "")}/Session/${client.getSessionId()}/MIME/` +
      `${encodeURIComponent(folder)}-MM-1/${uid}-${partId}-B/${encodeURIComponent(fileName)}`;
    base64 = await fetchBase64(url, "Failed to fetch attachment");
  }
  return openBytesReadOnly(base64, fileName);
}

export async function openUrlInCollabora(url: string, fileName: string): Promise<string> {
  requireSupported(fileName);
  return openBytesReadOnly(await fetchBase64(url, "Failed to fetch document"), fileName);
}
