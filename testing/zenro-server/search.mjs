// The server's search program "multimailboxsearch" as a task: taskStart runs
// the query over the user's mail store, the task reports its counts and its
// end through the long poll, taskSendEvent "getSearchResult" sends the hits in
// pages, taskKill stops it. Beside it the download of the server-built index
// "mail.db" (a fixture file from index/).

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { readHeaders } from "./mailStore.mjs";
import { element, escapeXml } from "./xml.mjs";

const INDEX_DIR = join(dirname(fileURLToPath(import.meta.url)), "index");
const INDEX_MISSING_PAGE =
  "<!DOCTYPE html><html><head><title>Error</title></head><body>" +
  "<p>The requested file was not found.</p></body></html>";
const EVENT_DELAY_MS = 10;

/**
 * @typedef {import("./mailStore.mjs").Message} Message
 * @typedef {import("./mailStore.mjs").Folder} Folder
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {{ filter: string, filterField?: string, mailbox?: string[],
 *   fromFilter?: string, toFilter?: string }} Query
 * @typedef {{ taskRef: string, urlID: string, setName: string, query: Query,
 *   hits: Record<string, string>[] }} SearchTask
 */

/** Search switches, merged into the server's. */
export function searchSwitches() {
  return {
    searchNeverEnds: false, // a search task reports its counts but never its end
    searchPageSize: 50, // hits per "getSearchResult" page
    /** @type {string | null} */
    indexFile: "mail.db", // file of index/ served as mail.db; null answers an HTML error page
  };
}

/** @param {string} text */
const lower = (text) => text.toLowerCase();

/**
 * Whether a message matches the query's filter on its field.
 * @param {Message} message
 * @param {Query} query
 */
function matches(message, query) {
  const field = lower(query.filterField ?? "");
  const filter = lower(query.filter);
  const header = (/** @type {string} */ name) => lower(message.headers[name] ?? "");
  if (query.fromFilter && !header("from").includes(lower(query.fromFilter))) return false;
  if (query.toFilter && !header("to").includes(lower(query.toFilter))) return false;
  if (field === "flags") {
    return query.filter.split(",").every((term) => {
      const wanted = term.trim();
      return wanted.startsWith("!")
        ? !message.flags.includes(wanted.slice(1))
        : message.flags.includes(wanted);
    });
  }
  if (field === "subject" || field === "from" || field === "to" || field === "cc")
    return header(field).includes(filter);
  return lower(message.raw).includes(filter);
}

/**
 * A hit as the server sends it in a result page.
 * @param {string} mailbox
 * @param {Message} message
 */
function rawHit(mailbox, message) {
  const headers = readHeaders(message.raw);
  return {
    uid: String(message.uid),
    mailbox,
    From: headers.from ?? "",
    To: headers.to ?? "",
    Subject: headers.subject ?? "",
    Date: message.internalDate.toISOString(),
    Size: String(message.raw.length),
    FLAGS: message.flags.join(","),
  };
}

/**
 * @param {{ switches: ReturnType<typeof import("./server.mjs").defaultSwitches>,
 *   mail: import("./mailStore.mjs").MailStore,
 *   pushAsync: (urlID: string, xml: string) => number,
 *   later: (ms: number, fn: () => void) => void,
 *   otherTasks: Handler }} server
 */
export function createSearch(server) {
  const { switches, mail, pushAsync, later } = server;
  /** @type {Map<string, SearchTask>} */
  const tasks = new Map();
  /** Task references killed, in order. */
  /** @type {string[]} */
  const killed = [];
  let counter = 0;

  /**
   * Sends one taskEvent of the task through its session's long poll.
   * @param {string} taskRef
   * @param {string} eventName
   * @param {unknown} payload
   */
  function emit(taskRef, eventName, payload) {
    const task = tasks.get(taskRef);
    if (!task) return;
    const text = typeof payload === "string" ? payload : JSON.stringify(payload);
    try {
      pushAsync(task.urlID, element("taskEvent", { taskRef, eventName }, escapeXml(text)));
    } catch {
      tasks.delete(taskRef); // the session is gone
    }
  }

  /**
   * @param {string} user
   * @param {Query} query
   */
  function run(user, query) {
    const wanted = query.mailbox ?? ["$AllMail"];
    const all = wanted.includes("$AllMail");
    /** @type {Record<string, string>[]} */
    const hits = [];
    for (const folder of mail.account(user).folders.values()) {
      const isMail = !folder.mailboxClass || folder.mailboxClass === "IPF.Note";
      if (all ? !isMail : !wanted.includes(folder.path)) continue;
      for (const message of folder.messages)
        if (matches(message, query)) hits.push(rawHit(folder.path, message));
    }
    return hits;
  }

  /** @param {SearchTask} task */
  function report(task) {
    /** @type {Map<string, number>} */
    const counts = new Map();
    for (const hit of task.hits) counts.set(hit.mailbox, (counts.get(hit.mailbox) ?? 0) + 1);
    for (const [mailbox, count] of counts) {
      emit(task.taskRef, "reportSearchResult", { nextMailbox: mailbox });
      emit(task.taskRef, "reportSearchResult", { mailbox, count });
    }
    if (!switches.searchNeverEnds) emit(task.taskRef, "reportSearchResult", { finished: true });
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    taskStart: (context) => {
      const { id, item, session } = context;
      if (
        item.attrs.programName !== "multimailboxsearch" ||
        !switches.taskPrograms.includes("multimailboxsearch")
      )
        return server.otherTasks(context);
      const text = item.children.find((c) => c.tag === "param")?.text ?? "";
      /** @type {unknown} */
      let parsed;
      try {
        parsed = JSON.parse(text);
      } catch {
        return element("response", { id, errorText: "bad search parameter" });
      }
      const param = /** @type {{ setName?: string, query?: Query }} */ (parsed ?? {});
      if (!param.query || typeof param.query.filter !== "string")
        return element("response", { id, errorText: "search query is missing" });
      counter += 1;
      const taskRef = `mms-${counter}`;
      /** @type {SearchTask} */
      const task = {
        taskRef,
        urlID: session.urlID,
        setName: param.setName ?? "",
        query: param.query,
        hits: run(session.userName, param.query),
      };
      tasks.set(taskRef, task);
      if (switches.taskEvents) later(EVENT_DELAY_MS, () => report(task));
      return element("taskCreated", { id, taskRef });
    },

    taskSendEvent: ({ id, item }) => {
      const task = tasks.get(item.attrs.taskRef ?? "");
      if (!task) return element("response", { id, errorText: "unknown task" });
      if (item.attrs.eventName !== "getSearchResult")
        return element("response", { id, errorText: "unknown task event" });
      /** @type {Record<string, number>} */
      const range = {};
      for (const child of item.children)
        if (child.tag === "subKey") range[child.attrs.key] = Number(child.text);
      const start = range.start ?? 0;
      const slice = task.hits.slice(start, start + (range.length ?? task.hits.length));
      const size = Math.max(1, switches.searchPageSize);
      later(EVENT_DELAY_MS, () => {
        for (let at = 0; at < slice.length; at += size) {
          const bottom = at + size >= slice.length;
          emit(task.taskRef, "reportSearchResult", { data: slice.slice(at, at + size), bottom });
        }
      });
      return element("response", { id });
    },

    taskKill: ({ id, item }) => {
      const taskRef = item.attrs.taskRef ?? "";
      killed.push(taskRef);
      tasks.delete(taskRef);
      return element("response", { id });
    },
  };

  /**
   * Answers the download of the server-built index.
   * @returns {{ status: number, type: string, body: Buffer | string }}
   */
  function download() {
    if (switches.indexFile === null)
      return { status: 200, type: "text/html", body: INDEX_MISSING_PAGE };
    const body = readFileSync(join(INDEX_DIR, switches.indexFile.replace(/[/\\]/g, "")));
    return { status: 200, type: "application/octet-stream", body };
  }

  return { handlers, tasks, killed, emit, download };
}
