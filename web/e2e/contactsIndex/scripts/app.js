// Signs in to the test server named in the address and opens the contacts
// index as the front end does, sql.js coming from this script's directory;
// the browser test drives it through `window.contactsLab`.
import { runCleanups } from "../../../src/core/cleanup.ts";
import { initZENROClient } from "../../../src/core/client.ts";
import { initEngine } from "../../../src/core/engine.ts";
import * as index from "../../../src/contacts/contactsIndex.ts";

const server = new URLSearchParams(globalThis.location.search).get("server");
let client = null;

function show() {
  const { ready, rowCount, error } = index.contactsIndexState;
  const user = client?.getUserName() || "nobody";
  globalThis.document.getElementById("status").textContent =
    `user: ${user}\nready: ${ready}\nrows: ${rowCount}\nerror: ${error ?? "none"}`;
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

globalThis.contactsLab = {
  async signIn(user, password) {
    await initEngine();
    client = initZENROClient({ baseUrl: server });
    await client.login(user, password);
    show();
  },
  async open() {
    const ready = await index.initContactsIndex();
    show();
    return { ready, rows: index.contactsIndexState.rowCount };
  },
  search: (text, options) =>
    index.searchContacts(text, options).map((row) => `${row.mailbox}:${row.fullName}`),
  async logout() {
    await client.logout();
    await runCleanups();
    client = null;
    show();
  },
  storedKeys,
};
show();
