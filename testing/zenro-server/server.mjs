// A ZENRO server for tests and local trials: login with a second factor,
// sync requests and batches, the long poll, the notify hub and the
// web-interface login, with switches that make it fail the ways a real
// server does. Data lives in memory, loaded from a fixture.

import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";
import { accountHandlers } from "./account.mjs";
import { accessRightsSwitches, createAccessRights } from "./accessRights.mjs";
import { createAcl } from "./acl.mjs";
import { contacts as contactRequests } from "./contacts.mjs";
import { contactsIndexSwitches, createContactsIndex } from "./contactsIndex.mjs";
import { createFilesIndex, filesIndexSwitches } from "./filesIndex.mjs";
import { createDatasets } from "./datasets.mjs";
import { calendarSwitches, createCalendar } from "./calendar.mjs";
import { createFileStorage, filesSwitches } from "./files.mjs";
import { serveFrontEnd } from "./frontEnd.mjs";
import { mailHandlers } from "./mail.mjs";
import { mailboxInUseHandlers, mailboxInUseSwitches } from "./mailboxInUse.mjs";
import { createMailStore } from "./mailStore.mjs";
import { mailRead, mailReadSwitches } from "./mailRead.mjs";
import { mailHubPaths } from "./mailSync.mjs";
import { imHandlers } from "./im.mjs";
import { createPollGateway, pollGatewaySwitches } from "./pollGateway.mjs";
import { createWopiHost, wopiHostSwitches } from "./wopiHost.mjs";
import { presenceService, presenceSwitches } from "./presence.mjs";
import { createRules, ruleSwitches } from "./rules.mjs";
import { createSearch, searchSwitches } from "./search.mjs";
import { securityService, securitySwitches } from "./security.mjs";
import { smimeHandlers } from "./smime.mjs";
import { element, escapeXml, parseXml } from "./xml.mjs";

const MAX_HANG_MS = 30000;
const NOT_FOUND_PAGE =
  "<!DOCTYPE html><html><head><title>Not Found</title></head><body>" +
  '<a href="/NotFound.vusk">Not Found</a></body></html>';
const HUB_PREFIX = "/sys/norvagw.wovk/notify/";
// A small real PNG standing in for the QR picture of a new one-time-code secret.
export const TOTP_QR_PNG =
  "iVBORw0KGgoAAAANSUhEUgAAABkAAAAZAQAAAADskrjOAAAAaElEQVR42mP4DwQMYOKAI+N/hvultf8ZLqa6AolaEFEIJO6XA8UORAJl/18Hqjt/If8/w8Hbp/8zPDP3/8/wRgnIfQhi/X9fCFSXawzUEd0J1Ot5FUg4OgKJcKDE/QRroKyDPdQ2EAEAko1H4c5EPVcAAAAASUVORK5CYII=";

const CONTROL_PATH = "/__control/switches";
const LOOPBACK = new Set(["127.0.0.1", "::1", "::ffff:127.0.0.1"]);

/**
 * The switches change how the server treats every user: only a caller on this
 * machine may flip them, and not a page of another site it happens to show.
 * @param {import("node:http").IncomingMessage} req
 */
/** @param {Request} req */
function controlAllowed(req) {
  if (!LOOPBACK.has(req.socket.remoteAddress ?? "")) return false;
  const origin = req.headers.origin;
  return origin === undefined || origin === `http://${req.headers.host}`;
}

/**
 * @typedef {import("node:http").IncomingMessage} Request
 * @typedef {import("node:http").ServerResponse} Response
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {{ key: string, humanTag?: string, humanName?: string, icon?: string,
 *   address?: string | string[] }} SecondFactorMethod
 * @typedef {{ methods: SecondFactorMethod[], code: string, totpInitialized: boolean }} SecondFactor
 * @typedef {{ password: string, realName: string, x2auth?: SecondFactor,
 *   changePassword?: boolean, totpPendingSecret?: string,
 *   mail?: import("./mailStore.mjs").MailSpec, accountACL?: Record<string, string>,
 *   rules?: import("./rules.mjs").StoredRule[],
 *   fileShares?: import("./accessRights.mjs").FileShare[], fileSubscriptions?: string[],
 *   sendAsAllowed?: string[], x2authEnforced?: boolean }} User
 * @typedef {{ users: Record<string, User> }} Fixture
 * @typedef {{ seq: number, kind: string, payload: unknown }} HubEvent
 * @typedef {{ urlID: string, userName: string, x2authPending: boolean, asyncSeq: number,
 *   asyncQueue: { seq: number, xml: string }[], hubRegistered: boolean, hubSeq: number,
 *   hubEvents: HubEvent[], hubAcked: number, pollers: Set<() => void> }} Session
 * @typedef {{ id: string, item: XmlElement, session: Session, user: User,
 *   server: ZenroServer }} HandlerContext
 * @typedef {(context: HandlerContext) => string | Promise<string>} Handler
 * @typedef {Awaited<ReturnType<typeof startZenroServer>>} ZenroServer
 */

/** @returns {Fixture} */
export function loadFixture(path = join(dirname(fileURLToPath(import.meta.url)), "fixture.json")) {
  /** @type {unknown} */
  const fixture = JSON.parse(readFileSync(path, "utf8"));
  return /** @type {Fixture} */ (fixture);
}

/** Switches a test flips to make the server misbehave; all off by default. */
export function defaultSwitches() {
  return {
    rejectPassword: false, // every login answers "Password incorrect"
    requireSecondFactor: false, // users without one get a one-time code (246810)
    /** @type {string | null} */
    loginErrorText: null, // every login answers this errorText, with loginErrorNum
    loginErrorNum: 500, // errorNum of loginErrorText (504 marks a rejected credential)
    /** @type {string | null} */
    loginReply: null, // every login answers this document as it stands
    lostStatus: 404, // status for a sync or poll on an unknown session (404 or 550)
    /** @type {number | null} */
    syncStatus: null, // every sync POST answers this status
    syncNotFoundHtml: false, // every sync POST answers the not-found page
    /** @type {string | null} */
    syncErrorText: null, // every sync request answers this errorText
    /** @type {Record<string, number>} */
    opStatus: {}, // op name -> HTTP status for a document holding that op
    /** @type {Record<string, string>} */
    opErrorText: {}, // op name -> errorText for that op
    /** @type {number | null} */
    pollStatus: null, // every long poll answers this status
    pollNotFoundHtml: false, // every long poll answers the not-found page
    pollDrop: false, // every long poll loses its connection without an answer
    pollBye: false, // the next long poll answers its pending elements and a bye
    pollMaxWaitMs: 20000, // longest a long poll is held open
    /** @type {number | null} */
    hubStatus: null, // every notify-hub call answers this status
    hubRegisterOk: true, // register answers ok
    hangMs: 0, // every answer is delayed this long (at most 30 s)
    /** @type {number | null} */
    rootStatus: null, // a GET of "/" answers this status (else the not-found page)
    /** @type {Record<string, number>} */
    opHoldMs: {}, // op name -> ms each answer of that op is held (counted in opPeaks)
    taskPrograms: ["multimailboxsearch", "filesindex", "accessrights"], // helper programs installed
    taskEvents: true, // a started task reports a taskEvent in its reply
    attrChangeMode: "attrsUpdated", // the delta sync's word for an attribute change ("attrUpdated")
    folderAlreadyOpened: 0, // the next n folderOpen requests answer "already been opened"
    /** @type {string[]} */
    unknownOps: [], // ops answered as an unknown ZENRO command
    /** @type {Record<string, string>} */
    listingErrors: {}, // mailboxList filter -> errorText for that listing
    /** @type {"prefs" | "direct" | "subKey"} */
    prefsReplyShape: "prefs", // a prefsRead of one name: inside prefs, the element, or its subKeys
    ...mailReadSwitches(),
    ...searchSwitches(),
    ...presenceSwitches(),
    ...calendarSwitches(),
    ...ruleSwitches(),
    ...accessRightsSwitches(),
    ...filesSwitches(),
    ...contactsIndexSwitches(),
    ...securitySwitches(),
    ...filesIndexSwitches(),
    ...mailboxInUseSwitches(),
    ...pollGatewaySwitches(),
    ...wopiHostSwitches(),
  };
}

/**
 * The second factor a user gets when the switch asks for one.
 * @returns {SecondFactor}
 */
function defaultSecondFactor() {
  return {
    methods: [{ key: "totp", humanName: "Authenticator app" }],
    code: "246810",
    totpInitialized: true,
  };
}

function newId() {
  return randomBytes(9).toString("hex");
}

/**
 * @param {Request} req
 * @returns {Promise<Buffer>}
 */
export function readBody(req) {
  return new Promise((resolve, reject) => {
    /** @type {Buffer[]} */
    const chunks = [];
    req.on("data", (/** @type {Buffer} */ c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

/** @param {SecondFactorMethod[]} methods */
function x2authMethodsXml(methods) {
  const entries = methods.map((m) => {
    let fields = "";
    for (const name of ["humanTag", "humanName", "icon"]) {
      const value = m[/** @type {"humanTag" | "humanName" | "icon"} */ (name)];
      if (value !== undefined) fields += element("subKey", { key: name }, escapeXml(value));
    }
    if (m.address !== undefined) {
      const list = Array.isArray(m.address) ? m.address : [m.address];
      fields += element(
        "subKey",
        { key: "address" },
        list.map((a) => element("subValue", {}, escapeXml(a))).join(""),
      );
    }
    return element("subKey", { key: m.key }, fields);
  });
  return element("x2auth", {}, entries.join(""));
}

/** @param {{ port?: number, host?: string, fixture?: Fixture, frontEnd?: string | null }} [options] */
export async function startZenroServer({
  port = 0,
  host = "127.0.0.1",
  fixture = loadFixture(),
  frontEnd = null,
} = {}) {
  const users = new Map(Object.entries(structuredClone(fixture.users)));
  const switches = defaultSwitches();
  const mail = createMailStore(users);
  /** @type {Map<string, Session>} */
  const sessions = new Map();
  /** @type {Set<string>} */
  const webSessions = new Set();
  /** @type {{ method: string, path: string, search: string, body: string }[]} */
  const requests = [];
  /** @type {{ path: string, body: Record<string, unknown> }[]} */
  const hubCalls = [];
  /** @type {{ domain: string, userName: string }[]} */
  const recoveries = [];
  /** @type {Record<string, Handler>} */
  const handlers = {};
  /** @type {Record<string, number>} */
  const opsHeld = {};
  /** @type {Record<string, number>} */
  const opPeaks = {}; // most answers of a held op held at once
  /** @type {Set<NodeJS.Timeout>} */
  const timers = new Set();
  /** @type {Set<() => void>} */
  const waiters = new Set();

  const delay = (/** @type {number} */ ms) =>
    new Promise((resolve) => {
      const timer = setTimeout(
        () => {
          timers.delete(timer);
          resolve(undefined);
        },
        Math.min(ms, MAX_HANG_MS),
      );
      timers.add(timer);
    });

  /**
   * Runs `fn` after `ms`, unless the server closes first.
   * @param {number} ms
   * @param {() => void} fn
   */
  function later(ms, fn) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      fn();
    }, ms);
    timers.add(timer);
  }

  /**
   * @param {string} userName
   * @param {boolean} x2authPending
   */
  function createSession(userName, x2authPending) {
    /** @type {Session} */
    const session = {
      urlID: newId(),
      userName,
      x2authPending,
      asyncSeq: 0,
      asyncQueue: [],
      hubRegistered: false,
      hubSeq: 0,
      hubEvents: [],
      hubAcked: 0,
      pollers: new Set(),
    };
    sessions.set(session.urlID, session);
    return session;
  }

  /** @param {Session} session */
  function wakePollers(session) {
    for (const wake of session.pollers) wake();
  }

  /**
   * @param {string} urlID
   * @param {string} xml
   */
  function pushAsync(urlID, xml) {
    const session = sessions.get(urlID);
    if (!session) throw new Error("no such session");
    session.asyncSeq += 1;
    session.asyncQueue.push({ seq: session.asyncSeq, xml });
    wakePollers(session);
    return session.asyncSeq;
  }

  /**
   * @param {string} urlID
   * @param {{ seq?: number, kind: string, payload?: unknown }[]} events
   */
  function pushHubEvents(urlID, events) {
    const session = sessions.get(urlID);
    if (!session) throw new Error("no such session");
    for (const e of events) {
      session.hubSeq = e.seq ?? session.hubSeq + 1;
      session.hubEvents.push({ seq: session.hubSeq, kind: e.kind, payload: e.payload ?? null });
    }
    pushAsync(urlID, element("sessionDataModified"));
  }

  /** @param {string} urlID */
  function dropSession(urlID) {
    const session = sessions.get(urlID);
    if (!session) return;
    sessions.delete(urlID);
    wakePollers(session);
  }

  /**
   * @param {Response} res
   * @param {number} status
   * @param {string | Buffer} body
   * @param {Record<string, string>} [extra]
   */
  function send(res, status, body, type = "text/xml; charset=utf-8", extra = {}) {
    res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store", ...extra });
    res.end(body);
  }

  // ---- login

  /**
   * @param {Response} res
   * @param {URLSearchParams} query
   */
  function handleLogin(res, query) {
    const userName = query.get("userName") ?? "";
    const password = query.get("password") ?? "";
    if (switches.loginReply !== null) return send(res, 200, switches.loginReply);
    if (switches.loginErrorText) {
      return send(
        res,
        200,
        `<ZENRO>${element("response", { errorText: switches.loginErrorText, errorNum: String(switches.loginErrorNum) })}</ZENRO>`,
      );
    }
    const user = users.get(userName);
    if (switches.rejectPassword || !user || user.password !== password) {
      return send(
        res,
        200,
        `<ZENRO>${element("response", { errorText: "Password incorrect", errorNum: "501" })}</ZENRO>`,
      );
    }
    if (switches.requireSecondFactor) user.x2auth ??= defaultSecondFactor();
    const x2 = user.x2auth;
    const session = createSession(userName, Boolean(x2));
    /** @type {Record<string, string>} */
    const attrs = { urlID: session.urlID, userName, realName: user.realName };
    if (x2) attrs.x2auth = "1";
    if (user.changePassword) attrs.changePassword = "1";
    const extra = x2 ? x2authMethodsXml(x2.methods) : "";
    send(res, 200, `<ZENRO>${element("session", attrs)}${extra}</ZENRO>`);
  }

  // ---- sync requests

  /**
   * @param {string} id
   * @param {Record<string, string>} [extra]
   */
  function reply(id, extra = {}) {
    return element("response", { id, ...extra });
  }

  /** @type {Record<string, Handler>} */
  const builtIn = {
    noop: ({ id }) => reply(id),
    bye: ({ id, session }) => {
      sessions.delete(session.urlID);
      wakePollers(session);
      return reply(id);
    },
    x2AuthStart: ({ id, item, user }) => {
      const key = item.text.trim();
      const method = user.x2auth?.methods.find((m) => m.key === key);
      if (!method) return reply(id, { errorText: "Unknown second-factor method" });
      if (key === "totp" && !user.x2auth?.totpInitialized)
        return reply(id, { errorText: "TOTP is not initialized yet" });
      return element("x2AuthStart", key === "totp" ? { id, user: "1" } : { id, background: "1" });
    },
    x2AuthComplete: ({ id, item, user, session }) => {
      if (item.text.trim() !== user.x2auth?.code)
        return reply(id, { errorText: "Invalid verification code" });
      session.x2authPending = false;
      return reply(id);
    },
    totpGenerateSecret: ({ id, user }) => {
      user.totpPendingSecret = "JBSWY3DPEHPK3PXP";
      return element("totpSecret", { id, secret: user.totpPendingSecret }, TOTP_QR_PNG);
    },
    totpSetSecret: ({ id, item, user, session }) => {
      if (
        !user.x2auth ||
        item.attrs.secret !== user.totpPendingSecret ||
        item.attrs.code !== user.x2auth.code
      ) {
        return reply(id, { errorText: "Invalid verification code" });
      }
      user.x2auth.totpInitialized = true;
      // Setting up the authenticator with a valid code passes the second factor.
      session.x2authPending = false;
      return reply(id);
    },
    totpResetSecret: ({ id, user }) => {
      if (user.x2auth) user.x2auth.totpInitialized = false;
      return reply(id);
    },
    totpGetStatus: ({ id, user }) =>
      element("totpStatus", { id, ready: String(Boolean(user.x2auth?.totpInitialized)) }),
    getSessionData: ({ id, session }) => {
      const pending = session.hubEvents.filter((e) => e.seq > session.hubAcked);
      const b64 = Buffer.from(JSON.stringify(pending), "utf8").toString("base64");
      return element(
        "sessionData",
        { id },
        element("subKey", { key: "events_b64" }, element("base64", {}, b64)),
      );
    },
  };
  Object.assign(builtIn, accountHandlers({ switches, sessions, pushAsync, mail }));
  Object.assign(builtIn, mailHandlers({ switches, mail }));
  const reading = mailRead({ switches, mail });
  Object.assign(builtIn, reading.handlers);
  const contacts = contactRequests({ mail, sessions, pushAsync });
  Object.assign(builtIn, contacts.handlers);
  const datasets = createDatasets();
  Object.assign(builtIn, datasets.handlers);

  const presence = presenceService({ switches, users, sessions, pushAsync });
  Object.assign(builtIn, presence.handlers);

  const calendar = createCalendar({ switches, mail, users });
  Object.assign(builtIn, calendar.handlers);

  const files = createFileStorage({
    switches,
    users,
    profiles: presence.handlers,
    uploads: calendar.uploads,
  });
  Object.assign(builtIn, files.handlers);
  Object.assign(builtIn, imHandlers({ users, sessions, pushAsync, files }).handlers);
  const polls = createPollGateway({ switches, users, handlers: builtIn, files });
  const wopi = createWopiHost({ switches, sessions, users, files });

  const search = createSearch({ switches, mail, pushAsync, later, otherTasks: builtIn.taskStart });
  Object.assign(builtIn, search.handlers);
  const acl = createAcl({ mail });
  Object.assign(builtIn, acl.handlers);
  Object.assign(builtIn, createRules({ switches }).handlers);
  const accessRights = createAccessRights({
    switches,
    mail,
    users,
    acl,
    pushAsync,
    later,
    otherTasks: builtIn.taskStart,
  });
  Object.assign(builtIn, accessRights.handlers);
  Object.assign(builtIn, smimeHandlers({ mail, handlers: builtIn }));
  const security = securityService({ switches, handlers: builtIn });
  Object.assign(builtIn, security.handlers);
  const contactsIndex = createContactsIndex({
    switches,
    mail,
    pushAsync,
    later,
    otherTasks: builtIn.taskStart,
  });
  Object.assign(builtIn, contactsIndex.handlers);
  const filesIndex = createFilesIndex({
    switches,
    files,
    sessions,
    pushAsync,
    pushHubEvents,
    later,
    otherTasks: builtIn.taskStart,
  });
  Object.assign(builtIn, filesIndex.handlers);
  Object.assign(builtIn, mailboxInUseHandlers({ switches, handlers: builtIn }));
  const X2AUTH_OPS = new Set([
    "noop",
    "bye",
    "x2AuthStart",
    "x2AuthComplete",
    "totpGenerateSecret",
    "totpSetSecret",
    "totpGetStatus",
  ]);

  /**
   * @param {XmlElement} item
   * @param {Session} session
   */
  async function answerItem(item, session) {
    const hold = switches.opHoldMs[item.tag];
    if (!hold) return answerNow(item, session);
    opsHeld[item.tag] = (opsHeld[item.tag] ?? 0) + 1;
    opPeaks[item.tag] = Math.max(opPeaks[item.tag] ?? 0, opsHeld[item.tag]);
    try {
      await delay(hold);
      return await answerNow(item, session);
    } finally {
      opsHeld[item.tag] -= 1;
    }
  }

  /**
   * @param {XmlElement} item
   * @param {Session} session
   */
  function answerNow(item, session) {
    const id = item.attrs.id ?? "";
    if (switches.syncErrorText) return reply(id, { errorText: switches.syncErrorText });
    if (switches.opErrorText[item.tag] !== undefined)
      return reply(id, { errorText: switches.opErrorText[item.tag] });
    if (switches.unknownOps.includes(item.tag))
      return reply(id, { errorText: `unknown ZENRO command ${item.tag}` });
    if (session.x2authPending && !X2AUTH_OPS.has(item.tag))
      return reply(id, { errorText: "Second factor required" });
    // Sessions are only made for known users.
    const user = /** @type {User} */ (users.get(session.userName));
    const handler = handlers[item.tag] ?? builtIn[item.tag];
    if (handler) return handler({ id, item, session, user, server: api });
    return reply(id);
  }

  /**
   * @param {Response} res
   * @param {string} urlID
   * @param {string} body
   */
  async function handleSync(res, urlID, body) {
    const session = sessions.get(urlID);
    if (!session) return send(res, switches.lostStatus, NOT_FOUND_PAGE, "text/html");
    if (switches.syncStatus) return send(res, switches.syncStatus, "error");
    if (switches.syncNotFoundHtml) return send(res, 200, NOT_FOUND_PAGE, "text/html");
    let doc;
    try {
      doc = parseXml(body);
    } catch (err) {
      return send(res, 400, err instanceof Error ? err.message : String(err));
    }
    const opStatus = doc.children.map((c) => switches.opStatus[c.tag]).find((s) => s !== undefined);
    if (opStatus) return send(res, opStatus, "error");
    const parts = [];
    for (const item of doc.children) parts.push(await answerItem(item, session));
    send(res, 200, `<ZENRO>${parts.join("")}</ZENRO>`);
  }

  // ---- long poll

  /**
   * @param {Request} req
   * @param {Response} res
   * @param {string} urlID
   * @param {URLSearchParams} query
   */
  async function handlePoll(req, res, urlID, query) {
    let session = sessions.get(urlID);
    if (!session) return send(res, switches.lostStatus, NOT_FOUND_PAGE, "text/html");
    if (switches.pollStatus) return send(res, switches.pollStatus, "error");
    if (switches.pollNotFoundHtml) return send(res, 200, NOT_FOUND_PAGE, "text/html");
    if (switches.pollDrop) return void req.socket.destroy();
    const ackText = query.get("ackSeq") ?? "0";
    // A sequence that is not a number must not acknowledge (and drop) anything.
    if (!/^\d+$/.test(ackText)) return send(res, 400, "bad ackSeq", "text/plain");
    const ackSeq = Number(ackText);
    session.asyncQueue = session.asyncQueue.filter((e) => e.seq > ackSeq);
    if (switches.pollBye) {
      switches.pollBye = false;
      const pending = session.asyncQueue.map((e) => e.xml).join("");
      return send(
        res,
        200,
        `<ZENRO respSeq="${session.asyncSeq}">${pending}${element("bye")}</ZENRO>`,
      );
    }
    if (session.asyncQueue.length === 0) {
      const waitMs = Math.min(Number(query.get("maxWait") ?? "20") * 1000, switches.pollMaxWaitMs);
      const waiting = session;
      await new Promise((resolve) => {
        const timer = setTimeout(done, waitMs);
        function done() {
          clearTimeout(timer);
          waiting.pollers.delete(done);
          waiters.delete(done);
          resolve(undefined);
        }
        waiting.pollers.add(done);
        waiters.add(done);
        req.on("close", done);
      });
      if (res.destroyed) return;
      session = sessions.get(urlID);
      if (!session) return send(res, switches.lostStatus, NOT_FOUND_PAGE, "text/html");
    }
    const events = session.asyncQueue;
    const respSeq = events.length ? events[events.length - 1].seq : session.asyncSeq;
    send(res, 200, `<ZENRO respSeq="${respSeq}">${events.map((e) => e.xml).join("")}</ZENRO>`);
  }

  // ---- notify hub

  const hubMail = { ...mailHubPaths({ mail, sessions, pushHubEvents }), ...filesIndex.hubPaths };

  /**
   * @param {Response} res
   * @param {string} path
   * @param {string} body
   */
  function handleHub(res, path, body) {
    /** @type {unknown} */
    let parsed;
    try {
      parsed = JSON.parse(body || "{}");
    } catch {
      return send(res, 400, '{"error":"bad json"}', "application/json");
    }
    const data = /** @type {Record<string, unknown>} */ (parsed);
    hubCalls.push({ path, body: data });
    if (switches.hubStatus)
      return send(res, switches.hubStatus, '{"error":"switched"}', "application/json");
    const session = sessions.get(String(data.sessionId));
    const json = (/** @type {unknown} */ value) =>
      send(res, 200, JSON.stringify(value), "application/json");
    if (path === "register") {
      if (!session || !switches.hubRegisterOk) return json({ ok: false });
      session.hubRegistered = true;
      return json({ ok: true, startSeq: session.hubAcked + 1 });
    }
    if (path === "ack") {
      if (session) session.hubAcked = Math.max(session.hubAcked, Number(data.upToSeq) || 0);
      return json({ ok: true });
    }
    if (path === "unregister") {
      if (session) session.hubRegistered = false;
      return json({ ok: true });
    }
    const mailPath = hubMail[/** @type {keyof typeof hubMail} */ (path)];
    if (mailPath) return json(mailPath(data));
    return send(res, 404, '{"error":"unknown hub path"}', "application/json");
  }

  // ---- password recovery

  /**
   * @param {Response} res
   * @param {string} body
   */
  function handleRecovery(res, body) {
    let doc;
    try {
      doc = parseXml(body);
    } catch (err) {
      return send(res, 400, err instanceof Error ? err.message : String(err));
    }
    const item = doc.children.find((c) => c.tag === "recoverPassword");
    if (!item) return send(res, 400, "no recoverPassword", "text/plain");
    const id = item.attrs.id ?? "";
    const userName = item.attrs.userName ?? "";
    recoveries.push({ domain: item.attrs.domain ?? "", userName });
    const known = users.has(userName) || users.has(userName.split("@")[0]);
    const answer = known ? reply(id) : reply(id, { errorText: "Unknown user" });
    send(res, 200, `<ZENRO>${answer}</ZENRO>`);
  }

  // ---- web-interface session

  /**
   * @param {Response} res
   * @param {string} body
   */
  function handleWebLogin(res, body) {
    const form = new URLSearchParams(body);
    const user = users.get(form.get("userName") ?? "");
    if (!user || user.password !== form.get("Password")) {
      return send(res, 200, "<html><body>Login</body></html>", "text/html");
    }
    const sid = newId();
    webSessions.add(sid);
    send(res, 302, "", "text/html", { Location: `/Session/${sid}/Main.vusk` });
  }

  /**
   * @param {Request} req
   * @param {Response} res
   */
  async function route(req, res) {
    const url = new URL(req.url ?? "/", "http://localhost");
    const bytes = req.method === "POST" ? await readBody(req) : Buffer.alloc(0);
    const body = bytes.toString("utf8");
    requests.push({ method: req.method ?? "", path: url.pathname, search: url.search, body });
    if (switches.hangMs > 0) await delay(switches.hangMs);
    if (res.destroyed) return;

    const sessionMatch = /^\/Session\/([^/]+)\/(.*)$/.exec(url.pathname);
    if (req.method === "GET" && url.pathname === "/ZENROLogin/")
      return handleLogin(res, url.searchParams);
    if (req.method === "POST" && url.pathname === "/") return handleWebLogin(res, body);
    if (req.method === "POST" && url.pathname === "/zenroLogin/") return handleRecovery(res, body);
    if (req.method === "POST" && url.pathname === "/sessionadmin.wovk") {
      const answer = presence.sessionAdmin(body);
      return send(res, answer.status, JSON.stringify(answer.body), "application/json");
    }
    if (req.method === "POST" && url.pathname.startsWith(HUB_PREFIX)) {
      return handleHub(res, url.pathname.slice(HUB_PREFIX.length), body);
    }
    if (wopi.serve(req, res, url, bytes)) return;
    if (await polls.serve(req, res, url, body)) return;
    if (sessionMatch) {
      const [, id, rest] = sessionMatch;
      if (req.method === "POST" && rest === "sync") return handleSync(res, id, body);
      if (req.method === "GET" && rest === "") return handlePoll(req, res, id, url.searchParams);
      const session = sessions.get(id);
      const signedIn = session && !session.x2authPending ? session : null;
      if (req.method === "POST" && signedIn && rest.startsWith("UPLOAD/")) {
        const type = req.headers["content-type"] ?? "";
        const status = await calendar.upload(signedIn, rest.slice("UPLOAD/".length), bytes, type);
        return send(res, status, status === 200 ? "ok" : "upload failed", "text/plain");
      }
      if (req.method === "GET" && signedIn && rest.startsWith("MIME/")) {
        const part = calendar.download(signedIn, rest);
        if (part) return send(res, 200, part, "application/octet-stream");
      }
      if (req.method === "GET" && session && !session.x2authPending && rest.startsWith("MIME/")) {
        const raw = reading.rawMessage(session, rest);
        return raw === null
          ? send(res, 404, NOT_FOUND_PAGE, "text/html")
          : send(res, 200, raw.body, raw.type);
      }
      if (req.method === "GET" && rest === "DOWNLOAD/private/index/mail.db") {
        if (!sessions.has(id)) return send(res, switches.lostStatus, NOT_FOUND_PAGE, "text/html");
        const { status, type, body } = search.download();
        res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
        return res.end(body);
      }
      if (req.method === "GET" && signedIn && rest === "DOWNLOAD/private/index/contacts.db") {
        const { status, type, body } = await contactsIndex.download(signedIn.userName);
        return send(res, status, body, type);
      }
      const indexFile =
        req.method === "GET" && signedIn && rest.startsWith("DOWNLOAD/private/index/")
          ? await filesIndex.download(signedIn.userName, rest)
          : null;
      if (indexFile) return send(res, indexFile.status, indexFile.body, indexFile.type);
      if (req.method === "GET" && signedIn && /^(DOWNLOAD|PRIVATE)\//.test(rest)) {
        const bytes = files.download(signedIn, rest);
        return bytes === null
          ? send(res, 404, NOT_FOUND_PAGE, "text/html")
          : send(res, 200, bytes, "application/octet-stream");
      }
      if (req.method === "GET" && signedIn && rest === "CertAndKey.pfx") {
        const { status, body, type, headers } = security.exportPfx(
          /** @type {User} */ (users.get(signedIn.userName)),
          url.searchParams,
        );
        return send(res, status, body, type, headers);
      }
      if (webSessions.has(id)) {
        if (rest === "Bye.vusk") webSessions.delete(id);
        return send(res, 200, "<html><body>ok</body></html>", "text/html");
      }
    }
    if (req.method === "POST" && url.pathname === CONTROL_PATH) {
      if (!controlAllowed(req)) return send(res, 403, "forbidden", "text/plain");
      Object.assign(switches, JSON.parse(body || "{}"));
      return send(res, 200, JSON.stringify(switches), "application/json");
    }
    if (frontEnd && req.method === "GET" && serveFrontEnd(frontEnd, req, url.pathname, res)) return;
    if (req.method === "GET" && url.pathname === "/" && switches.rootStatus !== null)
      return send(res, switches.rootStatus, "root", "text/plain");
    send(res, 404, NOT_FOUND_PAGE, "text/html");
  }

  const server = createServer((req, res) => {
    if (new URL(req.url ?? "/", "http://localhost").pathname !== CONTROL_PATH) {
      res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    }
    res.setHeader("Vary", "Origin");
    if (
      req.method === "OPTIONS" &&
      !wopi.ownsPreflight(new URL(req.url ?? "/", "http://localhost").pathname)
    ) {
      res.writeHead(204, {
        "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
        "Access-Control-Allow-Headers":
          req.headers["access-control-request-headers"] ?? "Content-Type",
        "Access-Control-Max-Age": "600",
      });
      return res.end();
    }
    route(req, res).catch((/** @type {unknown} */ err) => {
      if (!res.headersSent)
        send(res, 500, err instanceof Error ? err.message : String(err), "text/plain");
    });
  });

  // The server often shares its process with the client under test: a long
  // synchronous step there (encoding a large upload) holds back both sides'
  // idle timers, and a socket the server closes for idleness just as the
  // client reuses it resets the request. Idle sockets are left to the client
  // to close; `close` ends them all.
  server.keepAliveTimeout = 0;

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve(undefined));
  });
  const address = /** @type {import("node:net").AddressInfo} */ (server.address());

  const api = {
    url: `http://${host}:${address.port}`,
    port: address.port,
    switches,
    users,
    sessions,
    webSessions,
    requests,
    hubCalls,
    recoveries,
    handlers,
    opPeaks,
    mail,
    contacts,
    datasets,
    search,
    contactsIndex,
    filesIndex,
    calendar,
    acl,
    files,
    pushAsync,
    pushHubEvents,
    dropSession,
    resetSwitches: () => Object.assign(switches, defaultSwitches()),
    /** The documents posted to sync URLs, in arrival order. */
    syncBodies: () => requests.filter((r) => r.path.endsWith("/sync")).map((r) => r.body),
    close: () =>
      new Promise((resolve) => {
        for (const timer of timers) clearTimeout(timer);
        timers.clear();
        for (const wake of waiters) wake();
        server.close(() => resolve(undefined));
        server.closeAllConnections();
      }),
  };
  return api;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const portArg = process.argv.indexOf("--port");
  const port = portArg > 0 ? Number(process.argv[portArg + 1]) : 8080;
  const server = await startZenroServer({ port });
  console.log(`ZENRO test server on ${server.url}`);
  const stop = () => void server.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
