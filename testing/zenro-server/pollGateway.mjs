// The scheduling polls' side of the server: free/busy read by user name with
// the answer wrapped the way calendar-less and iCalendar-shaped servers do,
// and a stand-in of the gateway script that shows a poll by its access code,
// records votes into the organizer's poll file, adds guests and shows the tally.

import { element, escapeXml, parseXml } from "./xml.mjs";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("node:http").IncomingMessage} Request
 * @typedef {import("node:http").ServerResponse} Response
 * @typedef {{ email: string, name?: string, type?: string, internal?: boolean,
 *   votes?: Record<string, string>, responded?: boolean, selfInvited?: boolean,
 *   joinedAt?: string }} Participant
 * @typedef {{ id: string, organizer: string, allowSelfInvite?: boolean, resolveCode?: string,
 *   slots?: Array<{ id: string, date: string, time: string, endTime: string }>,
 *   participants?: Participant[], [key: string]: unknown }} Poll
 */

export const GATEWAY_PREFIX = "/sys/norvagw.wovk/";
const VOTES = new Set(["preferred", "available", "unavailable"]);

export function pollGatewaySwitches() {
  return {
    /** @type {"" | "freeBusyData" | "vfreebusy"} */
    freeBusyWrap: "", // "": bare freebusy elements; else the element they come inside (iCalendar names)
  };
}

/** @param {Request} req @returns {Promise<string>} */
function readText(req) {
  return new Promise((resolve, reject) => {
    /** @type {Buffer[]} */
    const chunks = [];
    req.on("data", (/** @type {Buffer} */ c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

/**
 * @param {{ switches: ReturnType<typeof pollGatewaySwitches>, users: Map<string, unknown>,
 *   handlers: Record<string, Handler>,
 *   files: { node: (user: string, path: string) => { bytes: Buffer, accessPwd: string | null,
 *     modified: string } | undefined } }} server
 */
export function createPollGateway({ switches, users, handlers, files }) {
  const peerFreeBusy = handlers.freeBusyRead;

  // The user may be named as "userName" or as "peer"; the wrapped form names the times the iCalendar way.
  handlers.freeBusyRead = async (context) => {
    const { attrs } = context.item;
    const item = { ...context.item, attrs: { ...attrs, peer: attrs.peer ?? attrs.userName ?? "" } };
    const answer = await peerFreeBusy({ ...context, item });
    const wrap = switches.freeBusyWrap;
    if (!wrap || answer.startsWith("<response")) return answer;
    const upper = wrap === "freeBusyData";
    const slots = parseXml(`<r>${answer}</r>`).children.map((fb) =>
      element("freebusy", {
        [upper ? "FBTYPE" : "fbtype"]: fb.attrs.type,
        [upper ? "dtStart" : "dtstart"]: fb.attrs.start,
        [upper ? "dtEnd" : "dtend"]: fb.attrs.end,
      }),
    );
    return element(wrap, { id: context.item.attrs.id ?? "" }, slots.join(""));
  };

  /** @param {string} name */
  const accountOf = (name) =>
    users.has(name) ? name : users.has(name.split("@")[0]) ? name.split("@")[0] : null;

  /**
   * The poll file a gateway path names, checked against its access code.
   * @param {string} owner @param {string} id @param {string} code
   * @returns {{ status: number, poll?: Poll, save?: (poll: Poll) => void }}
   */
  function openPoll(owner, id, code) {
    const user = accountOf(owner);
    if (!user || !/^[\w.-]+$/.test(id) || id.includes("..")) return { status: 404 };
    const node = files.node(user, `/private/norva-polls/${id}.json`);
    if (!node) return { status: 404 };
    if (!node.accessPwd || node.accessPwd !== code) return { status: 403 };
    const poll = /** @type {Poll | null} */ (parsed(node.bytes.toString("utf8")));
    if (!poll) return { status: 500 };
    const save = (/** @type {Poll} */ next) => {
      node.bytes = Buffer.from(JSON.stringify(next), "utf8");
      node.modified = new Date().toISOString();
    };
    return { status: 200, poll, save };
  }

  /** What participants see: everything but the delegates' resolve code. */
  const shown = (/** @type {Poll} */ poll) => ({ ...poll, resolveCode: undefined });

  /** @param {Poll} poll */
  function tally(poll) {
    const people = poll.participants ?? [];
    return {
      id: poll.id,
      title: poll.title,
      slots: (poll.slots ?? []).map((slot) => {
        /** @type {Record<string, number>} */
        const counts = { preferred: 0, available: 0, unavailable: 0, pending: 0 };
        for (const p of people) counts[p.votes?.[slot.id] ?? "pending"] += 1;
        return { ...slot, ...counts };
      }),
    };
  }

  /**
   * @param {Response} res @param {number} status @param {unknown} body
   */
  function json(res, status, body) {
    res.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
    res.end(JSON.stringify(body));
  }

  /** @param {Response} res @param {number} status @param {string} text */
  function page(res, status, text) {
    res.writeHead(status, { "Content-Type": "text/html; charset=utf-8" });
    res.end(`<html><body><h1>${escapeXml(text)}</h1></body></html>`);
  }

  /** @param {string} text @returns {Record<string, unknown> | null} */
  function parsed(text) {
    try {
      const value = /** @type {unknown} */ (JSON.parse(text));
      return value && typeof value === "object" && !Array.isArray(value)
        ? /** @type {Record<string, unknown>} */ (value)
        : null;
    } catch {
      return null;
    }
  }

  /**
   * Answers a request to a gateway address.
   * @param {Request} req @param {Response} res @param {URL} url @param {string} posted
   */
  async function answer(req, res, url, posted) {
    const match = /^(poll|poll-join|poll-results)\/~([^/]+)\/([^/]+)\/pwd\/([^/]+)\/$/.exec(
      url.pathname.slice(GATEWAY_PREFIX.length),
    );
    if (!match) return page(res, 404, "Not found");
    const [, kind, owner, id, code] = match.map((part) => decodeURIComponent(part));
    const { status, poll, save } = openPoll(owner, id, code);
    if (!poll || !save) return page(res, status, status === 403 ? "Forbidden" : "Unavailable");
    const asJson = url.searchParams.get("json") === "1";
    const body = req.method === "PUT" ? await readText(req) : posted;

    if (kind === "poll-results") {
      if (req.method !== "GET") return page(res, 405, "Method not allowed");
      return asJson ? json(res, 200, tally(poll)) : page(res, 200, String(poll.title));
    }
    if (kind === "poll-join") {
      if (!poll.allowSelfInvite) return page(res, 403, "Forbidden");
      if (req.method === "GET") return page(res, 200, String(poll.title));
      const guest = parsed(body);
      const email = typeof guest?.email === "string" ? guest.email.trim() : "";
      if (!/^[^@\s]+@[^@\s]+$/.test(email)) return json(res, 400, { error: "email" });
      const people = (poll.participants ??= []);
      if (!people.some((p) => p.email.toLowerCase() === email.toLowerCase())) {
        const name =
          typeof guest?.name === "string" && guest.name ? guest.name : email.split("@")[0];
        people.push({
          email,
          name,
          type: "optional",
          internal: false,
          votes: {},
          responded: false,
          selfInvited: true,
          joinedAt: new Date().toISOString(),
        });
        save(poll);
      }
      return json(res, 200, shown(poll));
    }
    if (req.method === "GET") {
      return asJson ? json(res, 200, shown(poll)) : page(res, 200, String(poll.title));
    }
    if (req.method !== "PUT") return page(res, 405, "Method not allowed");
    const ballot = parsed(body);
    const email = typeof ballot?.email === "string" ? ballot.email.toLowerCase() : "";
    const voter = (poll.participants ?? []).find((p) => p.email.toLowerCase() === email);
    if (!voter) return json(res, 403, { error: "not a participant" });
    const votes = ballot?.votes;
    const slotIds = new Set((poll.slots ?? []).map((s) => s.id));
    if (
      !votes ||
      typeof votes !== "object" ||
      !Object.entries(votes).every(
        ([slot, vote]) => slotIds.has(slot) && typeof vote === "string" && VOTES.has(vote),
      )
    ) {
      return json(res, 400, { error: "votes" });
    }
    voter.votes = { ...voter.votes, .../** @type {Record<string, string>} */ (votes) };
    voter.responded = true;
    save(poll);
    return json(res, 200, shown(poll));
  }

  /**
   * Serves a gateway address; answers false for any other path.
   * @param {Request} req @param {Response} res @param {URL} url @param {string} posted
   */
  async function serve(req, res, url, posted) {
    if (!url.pathname.startsWith(GATEWAY_PREFIX)) return false;
    await answer(req, res, url, posted);
    return true;
  }

  return { serve };
}
