// Signs in to the test server named in the address as the front end does:
// the sign-in starts the files index and the files mirror through the client
// services, sql.js coming from this script's directory. The browser test
// drives it through `window.filesLab`.
import { runCleanups } from "../../../src/core/cleanup.ts";
import { initZENROClient } from "../../../src/core/client.ts";
import { initEngine } from "../../../src/core/engine.ts";
import * as index from "../../../src/files/filesIndex.ts";

const server = new URLSearchParams(globalThis.location.search).get("server");
let client = null;

function state() {
  return {
    user: client?.getUserName() || "nobody",
    ready: index.isFilesIndexReady.value,
    loading: index.isFilesIndexLoading.value,
    rows: index.filesIndexRowCount.value,
    error: index.filesIndexError.value,
  };
}

async function show() {
  const mirror = await index.loadFilesSync();
  const known = await mirror.getKnownPaths();
  const s = state();
  const shared = index.getAllSharedFiles().map((r) => r.path);
  globalThis.document.getElementById("status").textContent =
    `user: ${s.user}\nready: ${s.ready}\nrows: ${s.rows}\nerror: ${s.error ?? "none"}\n` +
    `files: ${index
      .getAllFiles()
      .map((r) => r.path)
      .join(", ")}\nshared: ${shared.join(", ") || "none"}\nmirror: ${known.sort().join(", ")}`;
}

/** The keys of the stored index copies. */
function storedKeys() {
  return new Promise((resolve, reject) => {
    const request = globalThis.indexedDB.open("norva-sqliteindex");
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains("databases")) return resolve([]);
      const keys = db.transaction("databases").objectStore("databases").getAllKeys();
      keys.onsuccess = () => {
        db.close();
        resolve(keys.result.map(String).sort());
      };
    };
  });
}

globalThis.filesLab = {
  async signIn(user, password) {
    await initEngine();
    client = initZENROClient({ baseUrl: server });
    await client.login(user, password);
    await show();
  },
  state,
  show,
  open: () => index.initFilesIndex(),
  search: (text) => index.searchFiles(text).map((row) => row.path),
  files: () => index.getAllFiles().map((row) => row.path),
  async mirrorPaths() {
    const mirror = await index.loadFilesSync();
    return (await mirror.getKnownPaths()).sort();
  },
  async logout() {
    await client.logout();
    await runCleanups();
    client = null;
    await show();
  },
  storedKeys,
};
globalThis.document.getElementById("status").textContent = "signed out";
