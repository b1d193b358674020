// The calendar requests of the test server: calendar handles per session,
// finding events in a period, reading one item with its parts, publishing,
// answering, cancelling and updating items, free/busy, and the session's
// part downloads and uploads that attachments travel through. Each event is
// a message of its calendar folder in the mail store (so listings count it),
// with its xCal `vevent` and attachment parts kept beside it.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { NO_MAILBOX } from "./mailStore.mjs";
import { element, escapeXml, parseXml, serializeXml } from "./xml.mjs";

const FIXTURE = join(dirname(fileURLToPath(import.meta.url)), "calendar", "fixture.json");
const NOT_OPENED = "calendar has not been opened";
const ALREADY_OPENED = "calendar has already been opened";
const NO_ITEM = "calendar item not found";
const XCAL_NS = "urn:ietf:params:xml:ns:xcal";
const CALENDAR_CLASS = "IPF.Appointment";
const END_OF_TIME = "99991231T235959";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {import("./mailStore.mjs").MailStore} MailStore
 * @typedef {import("./mailStore.mjs").Folder} Folder
 * @typedef {import("./mailStore.mjs").Message} Message
 * @typedef {{ name: string, type: string, subType: string, bytes: Buffer }} Part
 * @typedef {{ vevent: XmlElement, parts: Part[] }} Item
 * @typedef {{ vevent: string, seen?: boolean,
 *   attachments?: { name: string, type: string, subType: string, text: string }[] }} EventSpec
 * @typedef {{ op: string, user: string, mailbox: string, attrs: Record<string, string>,
 *   body: XmlElement[] }} Recorded
 */

/** Calendar switches, merged into the server's. */
export function calendarSwitches() {
  return {
    calendarAlreadyOpened: 0, // the next n calendarOpen answer "calendar has already been opened"
    /** @type {Record<string, number>} */
    calendarNotOpened: {}, // op -> the next n of that op answer "calendar has not been opened"
    /** @type {"events" | "bare"} */
    findEventsShape: "events", // event elements inside one events element, or bare
    failUploads: 0, // the next n uploads answer 500
  };
}

/** @type {unknown} */
const eventFixture = JSON.parse(readFileSync(FIXTURE, "utf8"));
const EVENTS = /** @type {Record<string, Record<string, EventSpec[]>>} */ (eventFixture);

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

/**
 * @param {XmlElement} el
 * @param {string} tag
 */
const child = (el, tag) => el.children.find((c) => c.tag.toLowerCase() === tag.toLowerCase());

/**
 * @param {XmlElement} el
 * @param {string} tag
 */
const childText = (el, tag) => child(el, tag)?.text.trim() ?? "";

/**
 * The first element of a tag, depth first.
 * @param {XmlElement} el
 * @param {string} tag
 * @returns {XmlElement | undefined}
 */
function find(el, tag) {
  if (el.tag === tag) return el;
  for (const c of el.children) {
    const hit = find(c, tag);
    if (hit) return hit;
  }
  return undefined;
}

/**
 * A date text as the server compares it: YYYYMMDDTHHMMSS in its own time,
 * which is UTC, so the compact UTC form with "Z" reads the same digits.
 * @param {string} text
 */
function stamp(text) {
  const digits = text.replace(/[^0-9T]/g, "");
  const date = digits.slice(0, 8);
  const time = digits.includes("T")
    ? digits.slice(digits.indexOf("T") + 1, digits.indexOf("T") + 7)
    : "";
  return `${date}T${time.padEnd(6, "0")}`;
}

/** @param {XmlElement} vevent */
function timesOf(vevent) {
  const start = child(vevent, "dtstart");
  const end = child(vevent, "dtend");
  const allDay = start?.attrs.value === "DATE";
  const from = start?.text.trim() ?? "";
  return { allDay, from, till: end?.text.trim() || from };
}

/** @param {string} text */
const simpleMime = (text) =>
  `Content-Type: text/calendar\r\nSubject: ${text.replace(/[\r\n]+/g, " ")}\r\n\r\n`;

/**
 * @param {{ switches: ReturnType<typeof calendarSwitches>, mail: MailStore,
 *   users: Map<string, unknown> }} server
 */
export function createCalendar(server) {
  const { switches, mail } = server;
  /** @type {WeakMap<Message, Item>} */
  const items = new WeakMap();
  /** @type {WeakMap<Session, Map<string, { folder: Folder, mailbox: string }>>} */
  const handles = new WeakMap();
  /** @type {WeakMap<Session, Map<string, Part>>} */
  const uploads = new WeakMap();
  /** @type {Recorded[]} */
  const recorded = [];

  /**
   * @template V
   * @param {WeakMap<Session, Map<string, V>>} map
   * @param {Session} session
   * @returns {Map<string, V>}
   */
  function perSession(map, session) {
    let entry = map.get(session);
    if (!entry) {
      /** @type {Map<string, V>} */
      const fresh = new Map();
      map.set(session, fresh);
      entry = fresh;
    }
    return entry;
  }

  /**
   * Adds an event to a calendar folder; answers its message.
   * @param {Folder} folder
   * @param {XmlElement} vevent
   * @param {Part[]} [parts]
   * @param {boolean} [seen]
   */
  function addItem(folder, vevent, parts = [], seen = true) {
    const message = mail.addMessage(folder, {
      raw: simpleMime(childText(vevent, "summary")),
      flags: seen ? ["Seen"] : [],
    });
    items.set(message, { vevent, parts });
    return message;
  }

  /**
   * Adds an event given as in the fixture to a user's calendar.
   * @param {string} owner
   * @param {string} path
   * @param {EventSpec} spec
   */
  function addEvent(owner, path, spec) {
    const folder = mail.account(owner).folders.get(path);
    if (!folder) throw new Error(`no folder ${path} for ${owner}`);
    const parts = (spec.attachments ?? []).map((a) => ({
      name: a.name,
      type: a.type,
      subType: a.subType,
      bytes: Buffer.from(a.text, "utf8"),
    }));
    return addItem(folder, parseXml(spec.vevent), parts, spec.seen ?? false);
  }

  mail.onFixtureLoad((owner, acc) => {
    for (const [path, specs] of Object.entries(EVENTS[owner] ?? {})) {
      if (acc.folders.has(path)) for (const spec of specs) addEvent(owner, path, spec);
    }
  });

  /** @param {Folder} folder */
  const itemsOf = (folder) =>
    folder.messages.flatMap((message) => {
      const item = items.get(message);
      return item ? [{ message, item }] : [];
    });

  /**
   * @param {Folder} folder
   * @param {string} uid the iCalendar UID
   */
  const byIcalUid = (folder, uid) =>
    itemsOf(folder).find(({ item }) => childText(item.vevent, "uid") === uid);

  /**
   * Runs `body` with the calendar behind the request's handle, or answers
   * that it was not opened (also while the switch asks for that).
   * @param {string} id
   * @param {XmlElement} item
   * @param {Session} session
   * @param {(open: { folder: Folder, mailbox: string }) => string} body
   */
  function withCalendar(id, item, session, body) {
    const pending = switches.calendarNotOpened[item.tag] ?? 0;
    if (pending > 0) {
      switches.calendarNotOpened[item.tag] = pending - 1;
      return reply(id, { errorText: NOT_OPENED });
    }
    const open = perSession(handles, session).get(item.attrs.calendar ?? "");
    if (!open) return reply(id, { errorText: NOT_OPENED });
    return body(open);
  }

  /**
   * @param {XmlElement} request
   * @param {Session} session
   * @param {string} mailbox
   */
  function record(request, session, mailbox) {
    recorded.push({
      op: request.tag,
      user: session.userName,
      mailbox,
      attrs: { ...request.attrs },
      body: request.children,
    });
  }

  /**
   * The event element of a findEvents answer.
   * @param {Message} message
   * @param {Item} item
   */
  function eventElement(message, { vevent }) {
    const { allDay, from, till } = timesOf(vevent);
    const texts = ["summary", "location", "description"]
      .map((tag) => [tag, childText(vevent, tag)])
      .filter(([, text]) => text)
      .map(([tag, text]) => element(tag, {}, escapeXml(text)))
      .join("");
    const when = allDay
      ? { dateFrom: from.slice(0, 8), dateTill: till.slice(0, 8) }
      : { timeFrom: stamp(from), timeTill: stamp(till) };
    return element(
      "event",
      {
        UID: String(message.uid),
        itemUID: childText(vevent, "uid"),
        sequence: childText(vevent, "sequence") || undefined,
        ...when,
        busystatus: childText(vevent, "busystatus") || undefined,
        status: childText(vevent, "status") || undefined,
        organizer: vevent.attrs.organizer === "yes" ? "yes" : undefined,
        recurrence: child(vevent, "rrule") ? "yes" : undefined,
        recurrenceId: childText(vevent, "recurrenceId") || undefined,
        priority: childText(vevent, "priority") || undefined,
      },
      texts,
    );
  }

  /**
   * The events of a folder that overlap [from, till), by start.
   * @param {Folder} folder
   * @param {string} from
   * @param {string} till
   */
  function eventsIn(folder, from, till) {
    return itemsOf(folder)
      .map((entry) => ({ ...entry, ...timesOf(entry.item.vevent) }))
      .filter(({ from: start, till: end }) => {
        const [s, e] = [stamp(start), stamp(end)];
        return s < till && (e > from || (e === s && s >= from));
      })
      .sort((a, b) => (stamp(a.from) < stamp(b.from) ? -1 : 1));
  }

  /**
   * The stored item as the server hands out a message: an EMail with the
   * calendar part and one part per attachment.
   * @param {Message} message
   * @param {Item} item
   */
  function itemTree(message, item) {
    const summary = childText(item.vevent, "summary");
    const calendar = element(
      "MIME",
      { type: "text", subtype: "calendar", partID: "01" },
      element(
        "iCalendar",
        { xmlns: XCAL_NS },
        element("vCalendar", { method: "PUBLISH" }, serializeXml(item.vevent)),
      ),
    );
    const parts = item.parts.map((part, i) =>
      element("MIME", {
        type: part.type,
        subtype: part.subType,
        partID: String(i + 2).padStart(2, "0"),
        estimatedSize: String(part.bytes.length),
        disposition: "attachment",
        "Disposition-filename": part.name,
      }),
    );
    const tree = item.parts.length
      ? element("MIME", { type: "multipart", subtype: "mixed" }, calendar + parts.join(""))
      : calendar;
    return element(
      "EMail",
      {},
      element("Subject", {}, escapeXml(summary)) +
        element("Date", {}, escapeXml(message.internalDate.toUTCString())) +
        tree,
    );
  }

  /**
   * The attachment parts a publish names: uploads of this session, and
   * stored files (their bytes are not kept here).
   * @param {XmlElement[]} body
   * @param {Session} session
   * @returns {Part[] | string} the parts, or the error text
   */
  function partsOf(body, session) {
    /** @type {Part[]} */
    const parts = [];
    for (const ref of body.filter((c) => c.tag === "MIME")) {
      if (ref.attrs.UploadID !== undefined) {
        const upload = perSession(uploads, session).get(ref.attrs.UploadID);
        if (!upload) return `unknown upload ${ref.attrs.UploadID}`;
        parts.push(upload);
      } else if (ref.attrs.fileName !== undefined) {
        parts.push({
          name: ref.attrs["disposition-filename"] ?? ref.attrs.fileName.split("/").pop() ?? "",
          type: ref.attrs.type ?? "application",
          subType: ref.attrs.subType ?? "octet-stream",
          bytes: Buffer.alloc(0),
        });
      }
    }
    return parts;
  }

  /**
   * Stores a vevent, replacing the item with the same iCalendar UID.
   * @param {Folder} folder
   * @param {XmlElement} vevent
   * @param {Part[]} parts
   */
  function store(folder, vevent, parts) {
    const existing = byIcalUid(folder, childText(vevent, "uid"));
    if (!existing) return addItem(folder, vevent, parts);
    existing.item.vevent = vevent;
    existing.item.parts = parts;
    return existing.message;
  }

  /**
   * The vevent of a request body, or null.
   * @param {XmlElement} request
   */
  const veventOf = (request) => {
    for (const c of request.children) {
      const hit = find(c, "vevent");
      if (hit) return hit;
    }
    return null;
  };

  /** @type {Handler} */
  const answer = ({ id, item: request, session }) =>
    withCalendar(id, request, session, ({ folder, mailbox }) => {
      const vevent = veventOf(request);
      if (!vevent || !childText(vevent, "uid")) return reply(id, { errorText: "no event in body" });
      record(request, session, mailbox);
      const existing = byIcalUid(folder, childText(vevent, "uid"));
      if (request.tag === "calendarDecline") {
        if (existing) mail.removeMessage(folder, existing.message);
      } else {
        store(folder, vevent, existing?.item.parts ?? []);
      }
      return reply(id);
    });

  /** @type {Record<string, Handler>} */
  const handlers = {
    calendarOpen: ({ id, item: request, session }) => {
      if (switches.calendarAlreadyOpened > 0) {
        switches.calendarAlreadyOpened -= 1;
        return reply(id, { errorText: ALREADY_OPENED });
      }
      const open = perSession(handles, session);
      const handle = request.attrs.calendar ?? "";
      if (open.has(handle)) return reply(id, { errorText: ALREADY_OPENED });
      const mailbox = request.attrs.mailbox ?? "";
      const folder = mail.resolve(session.userName, mailbox);
      if (!folder) return reply(id, { errorText: NO_MAILBOX });
      open.set(handle, { folder, mailbox });
      return reply(id);
    },

    calendarClose: ({ id, item: request, session }) => {
      const open = perSession(handles, session);
      if (!open.delete(request.attrs.calendar ?? "")) return reply(id, { errorText: NOT_OPENED });
      return reply(id);
    },

    findEvents: ({ id, item: request, session }) =>
      withCalendar(id, request, session, ({ folder }) => {
        const from = request.attrs.timeFrom ? stamp(request.attrs.timeFrom) : "";
        const till = request.attrs.timeTill ? stamp(request.attrs.timeTill) : END_OF_TIME;
        const text = (request.attrs.text ?? "").toLowerCase();
        const limit = Number(request.attrs.limit) > 0 ? Number(request.attrs.limit) : Infinity;
        const found = eventsIn(folder, from, till)
          .filter(({ item }) =>
            ["summary", "location", "description"].some((tag) =>
              childText(item.vevent, tag).toLowerCase().includes(text),
            ),
          )
          .slice(0, limit)
          .map(({ message, item }) => eventElement(message, item));
        if (switches.findEventsShape === "bare")
          return (
            found.map((e) => e.replace(/^<event /, `<event id="${escapeXml(id)}" `)).join("") ||
            reply(id)
          );
        return element("events", { id }, found.join(""));
      }),

    calendarRead: ({ id, item: request, session }) =>
      withCalendar(id, request, session, ({ folder }) => {
        const message = folder.messages.find((m) => m.uid === Number(request.attrs.UID));
        const item = message && items.get(message);
        if (!message || !item) return reply(id, { errorText: NO_ITEM });
        return element("calendarItem", { id, UID: String(message.uid) }, itemTree(message, item));
      }),

    calendarPublish: ({ id, item: request, session }) =>
      withCalendar(id, request, session, ({ folder, mailbox }) => {
        const vevent = veventOf(request);
        if (!vevent || !childText(vevent, "uid"))
          return reply(id, { errorText: "no event in body" });
        const parts = partsOf(request.children, session);
        if (typeof parts === "string") return reply(id, { errorText: parts });
        record(request, session, mailbox);
        const message = store(folder, vevent, parts);
        return element("calendarPublished", { id, UID: String(message.uid) });
      }),

    calendarAccept: answer,
    calendarDecline: answer,

    calendarCancel: ({ id, item: request, session }) =>
      withCalendar(id, request, session, ({ folder, mailbox }) => {
        const message = folder.messages.find((m) => m.uid === Number(request.attrs.UID));
        const item = message && items.get(message);
        if (!message || !item) return reply(id, { errorText: NO_ITEM });
        record(request, session, mailbox);
        const occurrence = request.attrs.recurrenceId;
        // A cancelled occurrence leaves the series with an exception date.
        if (occurrence)
          item.vevent.children.push({ tag: "exdate", attrs: {}, children: [], text: occurrence });
        else mail.removeMessage(folder, message);
        return reply(id);
      }),

    // A reply to an invitation the user sent: the attendees' answers go
    // into the stored item.
    calendarUpdate: ({ id, item: request, session }) =>
      withCalendar(id, request, session, ({ folder, mailbox }) => {
        const vevent = veventOf(request);
        const existing = vevent && byIcalUid(folder, childText(vevent, "uid"));
        if (!vevent || !existing) return reply(id, { errorText: NO_ITEM });
        record(request, session, mailbox);
        for (const answered of vevent.children.filter((c) => c.tag === "attendee")) {
          const stored = existing.item.vevent.children.find(
            (c) =>
              c.tag === "attendee" &&
              c.text.trim().toLowerCase() === answered.text.trim().toLowerCase(),
          );
          if (stored && answered.attrs.PARTSTAT) stored.attrs.PARTSTAT = answered.attrs.PARTSTAT;
        }
        return reply(id);
      }),

    // Busy times of another user from all their calendars; free events do not count.
    freeBusyRead: ({ id, item: request }) => {
      const peer = (request.attrs.peer ?? "").toLowerCase();
      const owner = [peer, peer.split("@")[0]].find((name) => server.users.has(name));
      if (!owner) return reply(id, { errorText: "unknown user " + (request.attrs.peer ?? "") });
      const from = stamp(request.attrs.timeFrom ?? "");
      const till = request.attrs.timeTill ? stamp(request.attrs.timeTill) : END_OF_TIME;
      const slots = [...mail.account(owner).folders.values()]
        .filter((f) => f.mailboxClass === CALENDAR_CLASS)
        .flatMap((f) => eventsIn(f, from, till))
        .map(({ item, from: start, till: end }) => ({
          start: stamp(start),
          end: stamp(end),
          type: childText(item.vevent, "busystatus").toUpperCase() || "BUSY",
        }))
        .filter((slot) => slot.type !== "FREE")
        .sort((a, b) => (a.start < b.start ? -1 : 1));
      return slots.map((slot) => element("freebusy", { id, ...slot })).join("") || reply(id);
    },
  };

  /**
   * A GET below "MIME/<handle>/<uid>-<part>-B/<name>": the bytes of an
   * attachment part of an item in an open calendar, or null.
   * @param {Session} session
   * @param {string} rest the path after "/Session/<id>/", still percent-encoded
   * @returns {Buffer | null}
   */
  function download(session, rest) {
    const match = /^MIME\/([^/]+)\/(\d+)-(\d+)-B\/[^/]*$/.exec(rest);
    if (!match) return null;
    let handle;
    try {
      handle = decodeURIComponent(match[1]);
    } catch {
      return null;
    }
    const open = perSession(handles, session).get(handle);
    const message = open?.folder.messages.find((m) => m.uid === Number(match[2]));
    const item = message && items.get(message);
    return item?.parts[Number(match[3]) - 2]?.bytes ?? null;
  }

  /**
   * A POST to "UPLOAD/<id>": keeps the form field "fileData" for the
   * session. Answers the HTTP status.
   * @param {Session} session
   * @param {string} uploadId
   * @param {Buffer} body
   * @param {string} contentType
   */
  async function upload(session, uploadId, body, contentType) {
    if (switches.failUploads > 0) {
      switches.failUploads -= 1;
      return 500;
    }
    let file;
    try {
      const form = await new Response(new Uint8Array(body), {
        headers: { "Content-Type": contentType },
      }).formData();
      file = form.get("fileData");
    } catch {
      return 400;
    }
    if (!file || typeof file === "string" || !uploadId) return 400;
    const [type = "application", subType = "octet-stream"] = (file.type || "").split("/");
    perSession(uploads, session).set(uploadId, {
      name: file.name,
      type,
      subType,
      bytes: Buffer.from(await file.arrayBuffer()),
    });
    return 200;
  }

  return {
    handlers,
    download,
    upload,
    /** The uploads of a session, which the file storage stores from too. */
    uploads: {
      take: (/** @type {Session} */ session, /** @type {string} */ id) =>
        perSession(uploads, session).get(id),
      clear: (/** @type {Session} */ session, /** @type {string | undefined} */ id) => {
        if (id === undefined) perSession(uploads, session).clear();
        else perSession(uploads, session).delete(id);
      },
    },
    addEvent,
    /** The publishes, answers, cancels and updates in arrival order. */
    recorded,
    /**
     * The stored events of a user's calendar: item UID and vevent.
     * @param {string} owner
     * @param {string} path
     */
    events: (owner, path) => {
      const folder = mail.account(owner).folders.get(path);
      return folder
        ? itemsOf(folder).map(({ message, item }) => ({ uid: message.uid, ...item }))
        : [];
    },
  };
}

/** @typedef {ReturnType<typeof createCalendar>} Calendar */
