// The server-built files index: "DOWNLOAD/private/index/files.db" is a
// SQLite file (FTS4 table `files`) built on request from the user's file
// storage; the helper program "filesindex" answers "fetchFilesIndex", in a
// taskEvent, the rows that are new or changed against the client's known
// paths and times and the known paths that are gone (a large answer names a
// file of added rows instead); the hub path "files/sync-request" pushes the
// rows a folder's mirror lacks.

import { helperTaskParam } from "./helperTask.mjs";
import { loadSqlJs } from "./sqlJs.mjs";
import { element, escapeXml } from "./xml.mjs";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./files.mjs").FileStorage} FileStorage
 * @typedef {Record<string, string | number>} FileRow
 */

export const FILE_COLUMNS = [
  "path",
  "name",
  "extension",
  "is_directory",
  "size",
  "date_modified",
  "date_created",
  "acl",
  "access_key",
  "content_keywords",
  "parent_path",
  "locks",
];
const MISSING_PAGE =
  "<!DOCTYPE html><html><head><title>Error</title></head><body>" +
  "<p>The requested file was not found.</p></body></html>";
const EVENT_DELAY_MS = 10;
const ADDED_PREFIX = "index/files-added-";

/** Files index switches, merged into the server's. */
export function filesIndexSwitches() {
  return {
    /** @type {"built" | "none" | "tiny" | "notSqlite"} */
    filesIndexFile: "built", // what files.db answers: the built file, a 404 page, 99 bytes, text
    filesIndexSilent: false, // fetchFilesIndex starts but never answers
    filesIndexAddedFileOver: 1_000_000, // added rows above this many JSON bytes go into a file
  };
}

/**
 * @param {{ switches: ReturnType<typeof filesIndexSwitches> & { taskPrograms: string[] },
 *   files: FileStorage, sessions: Map<string, Session>,
 *   pushAsync: (urlID: string, xml: string) => number,
 *   pushHubEvents: (urlID: string, events: { kind: string, payload?: unknown }[]) => void,
 *   later: (ms: number, fn: () => void) => void, otherTasks: Handler }} server
 */
export function createFilesIndex({
  switches,
  files,
  sessions,
  pushAsync,
  pushHubEvents,
  later,
  otherTasks,
}) {
  /** Parameters of every fetchFilesIndex, in arrival order. */
  /** @type {Record<string, unknown>[]} */
  const fetches = [];
  /** Files of added rows handed out, by name below the private area. */
  /** @type {Map<string, string>} */
  const addedFiles = new Map();
  let counter = 0;

  /**
   * The index rows of the user's storage, in storage order (the root left out).
   * @param {string} user
   * @returns {FileRow[]}
   */
  function rowsOf(user) {
    /** @type {FileRow[]} */
    const rows = [];
    for (const [full, n] of files.nodes(user)) {
      if (full === "/") continue;
      const path = full.slice(1);
      const name = path.slice(path.lastIndexOf("/") + 1);
      const dot = name.lastIndexOf(".");
      rows.push({
        path,
        name,
        extension: n.dir || dot <= 0 ? "" : name.slice(dot + 1).toLowerCase(),
        is_directory: n.dir ? 1 : 0,
        size: n.dir ? 0 : n.bytes.length,
        date_modified: n.modified,
        date_created: n.modified,
        acl: JSON.stringify(n.acl.map((e) => ({ identity: e.key, rights: e.rights }))),
        access_key: n.accessPwd ?? "",
        content_keywords: n.dir ? "" : n.bytes.toString("utf8").replace(/[^\p{L}\p{N}]+/gu, " "),
        parent_path: path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "",
        locks: JSON.stringify(
          n.lock ? [{ owner: n.lock.owner, token: n.lock.token, expires: n.lock.timeTill }] : [],
        ),
      });
    }
    return rows;
  }

  /**
   * The user's files index file.
   * @param {string} user
   */
  async function buildFile(user) {
    const SQL = await loadSqlJs();
    const db = new SQL.Database();
    try {
      db.run(`CREATE VIRTUAL TABLE files USING fts4(${FILE_COLUMNS.join(", ")})`);
      const insert = `INSERT INTO files VALUES (${FILE_COLUMNS.map(() => "?").join(", ")})`;
      for (const row of rowsOf(user))
        db.run(
          insert,
          FILE_COLUMNS.map((c) => row[c]),
        );
      return Buffer.from(db.export());
    } finally {
      db.close();
    }
  }

  /**
   * Answers "DOWNLOAD/private/index/…": files.db, or a file of added rows.
   * @param {string} user
   * @param {string} rest
   * @returns {Promise<{ status: number, type: string, body: Buffer | string } | null>}
   */
  async function download(user, rest) {
    const name = rest.slice("DOWNLOAD/private/".length);
    if (name.startsWith(ADDED_PREFIX)) {
      const text = addedFiles.get(name);
      return text === undefined
        ? { status: 404, type: "text/html", body: MISSING_PAGE }
        : { status: 200, type: "application/json", body: text };
    }
    if (name !== "index/files.db") return null;
    switch (switches.filesIndexFile) {
      case "none":
        return { status: 404, type: "text/html", body: MISSING_PAGE };
      case "tiny":
        return { status: 200, type: "application/octet-stream", body: Buffer.alloc(99, 1) };
      case "notSqlite":
        return { status: 200, type: "application/octet-stream", body: MISSING_PAGE.repeat(4) };
      default:
        return { status: 200, type: "application/octet-stream", body: await buildFile(user) };
    }
  }

  /**
   * The rows new or changed against the known paths (and times, when given)
   * and the known paths that are gone.
   * @param {string} user
   * @param {Record<string, unknown>} param
   */
  function changesFor(user, param) {
    const paths = param.knownPaths ? String(param.knownPaths).split("|") : [];
    const mtimes = param.knownMtimes ? String(param.knownMtimes).split("|") : null;
    /** @type {Map<string, string | null>} */
    const known = new Map(paths.map((p, i) => [p, mtimes ? mtimes[i] : null]));
    const rows = rowsOf(user);
    const added = rows.filter((row) => {
      if (!known.has(String(row.path))) return true;
      const mtime = known.get(String(row.path));
      return mtime !== null && mtime !== row.date_modified;
    });
    const present = new Set(rows.map((row) => row.path));
    const deleted = paths.filter((p) => !present.has(p));
    return { added, deleted };
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    taskStart: (context) => {
      const { id, item, session } = context;
      const param = helperTaskParam(item, switches, "filesindex", "fetchFilesIndex");
      if (!param) return otherTasks(context);
      if (param.sessionid !== session.urlID)
        return element("response", { id, errorText: "session mismatch" });
      fetches.push(param);
      counter += 1;
      const taskRef = `fidx-${counter}`;
      if (!switches.filesIndexSilent) {
        const { added, deleted } = changesFor(session.userName, param);
        /** @type {Record<string, unknown>} */
        const data = { deleted, addedCount: added.length, deletedCount: deleted.length };
        const addedText = JSON.stringify({ added, deleted });
        if (Buffer.byteLength(JSON.stringify(added)) > switches.filesIndexAddedFileOver) {
          const name = `${ADDED_PREFIX}${counter}.json`;
          addedFiles.set(name, addedText);
          data.addedFile = name;
        } else data.added = added;
        later(EVENT_DELAY_MS, () => {
          const text = JSON.stringify({ type: "filesIndexData", data: JSON.stringify(data) });
          try {
            pushAsync(
              session.urlID,
              element("taskEvent", { taskRef, eventName: "reportSearchResult" }, escapeXml(text)),
            );
          } catch {
            // the session ended meanwhile
          }
        });
      }
      return element("taskCreated", { id, taskRef });
    },
  };

  /** @type {Record<string, (body: Record<string, unknown>) => unknown>} */
  const hubPaths = {
    // The folder's rows the mirror does not know, those it knows again
    // (their marks may have changed), and its known paths that are gone
    // (removed, and named again in the closing event).
    "files/sync-request": (body) => {
      const session = sessions.get(String(body.sessionId));
      if (!session) return { ok: false };
      const folder = String(body.folderPath ?? "/");
      const prefix = folder === "/" ? "" : folder.replace(/^\//, "") + "/";
      const known = new Set(Array.isArray(body.knownPaths) ? body.knownPaths.map(String) : []);
      const rows = rowsOf(session.userName).filter((row) => String(row.path).startsWith(prefix));
      const slashed = (/** @type {FileRow} */ row) => `/${row.path}`;
      const fresh = rows.filter((row) => !known.has(slashed(row)));
      const again = rows.filter((row) => known.has(slashed(row)));
      const present = new Set(rows.map(slashed));
      const staleClientPaths = [...known].filter(
        (p) => p.startsWith("/" + prefix) && !present.has(p),
      );
      /** @type {{ kind: string, payload: unknown }[]} */
      const events = [];
      if (fresh.length) events.push({ kind: "filesAdded", payload: { rows: fresh } });
      if (again.length) events.push({ kind: "filesChanged", payload: { upserts: again } });
      if (staleClientPaths.length)
        events.push({ kind: "filesRemoved", payload: { paths: staleClientPaths } });
      events.push({
        kind: "filesSyncComplete",
        payload: { pathsSent: fresh.length + again.length, staleClientPaths },
      });
      pushHubEvents(session.urlID, events);
      return { ok: true };
    },
  };

  return { handlers, hubPaths, download, fetches, buildFile, rowsOf };
}
