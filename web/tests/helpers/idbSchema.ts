// Reads a database's schema for comparison; used in Node and in the browser.

/** Stores, key paths and indexes ([name, key path, unique]) of a database. */
export function describeSchema(db: IDBDatabase) {
  const names = Array.from(db.objectStoreNames);
  const tx = db.transaction(names);
  return Object.fromEntries(
    names.map((name) => {
      const store = tx.objectStore(name);
      const indexes = Array.from(store.indexNames).map((index) => {
        const i = store.index(index);
        return [index, i.keyPath, i.unique];
      });
      return [name, { keyPath: store.keyPath, indexes }];
    }),
  );
}

const inFolder = (field: string) => ["username", "folder", field];
const byUser = ["by_username", "username", false];

/** The schema of "norva-cache" version 3. */
export const CACHE_SCHEMA_V3 = {
  attachments: { keyPath: ["username", "folder", "uid", "partId"], indexes: [byUser] },
  emailContent: { keyPath: ["username", "folder", "uid"], indexes: [byUser] },
  emailIndex: {
    keyPath: "id",
    indexes: [
      ["all_by_date", ["username", "date"], false],
      ["by_date", inFolder("date"), false],
      ["by_flagged", inFolder("flagged"), false],
      ["by_folder", ["username", "folder"], false],
      ["by_from", inFolder("fromEmail"), false],
      ["by_fromEmail", ["username", "fromEmail"], false],
      ["by_hasAttachment", inFolder("hasAttachment"), false],
      ["by_read", inFolder("read"), false],
      ["by_size", inFolder("size"), false],
      ["by_subject", inFolder("subjectLower"), false],
      ["by_subjectLower", ["username", "subjectLower"], false],
      ["by_uid", inFolder("uid"), true],
      byUser,
    ],
  },
  emails: {
    keyPath: ["username", "folder", "uid"],
    indexes: [
      ["by_date", inFolder("date"), false],
      ["by_folder", ["username", "folder"], false],
      byUser,
    ],
  },
  folderMeta: { keyPath: ["username", "folder"], indexes: [byUser] },
  offlineQueue: { keyPath: "id", indexes: [["by_created", "createdAt", false], byUser] },
};

/** Creates the "norva-cache" of an older version: a "searchIndex" store, no by_username. */
export function createOlderCacheDb(db: IDBDatabase): void {
  db.createObjectStore("searchIndex", { keyPath: "id" });
  db.createObjectStore("emails", { keyPath: ["username", "folder", "uid"] }).createIndex(
    "by_folder",
    ["username", "folder"],
  );
  db.createObjectStore("folderMeta", { keyPath: ["username", "folder"] });
}
