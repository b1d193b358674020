// The instant-messaging requests: messages and chat states (`sendIM`), the
// roster (`rosterList`, `rosterSet`) and the session's binding for incoming
// messages and presence (`signalBind`, `signalUnbind`).
import { getZENROClient } from "../core/client";
import { processRosterList } from "../core/engine";
import { escapeXmlText } from "../core/xml";

const XHTML_IM_NS = "http://jabber.org/protocol/xhtml-im";
const XHTML_NS = "http://www.w3.org/1999/xhtml";
const CHAT_STATES_NS = "http://jabber.org/protocol/chatstates";

export interface SendIMOptions {
  type?: string;
  subject?: string;
  /** XHTML shown by clients that can, beside the plain text. */
  html?: string;
}

export interface RosterEntry {
  jid: string;
  name?: string;
  groups: string[];
  presence?: string;
  status?: string;
  subscription?: string;
}

export interface RosterListing {
  roster: RosterEntry[];
  pendingSubscriptions: Array<{ jid: string; type: string }>;
}

export interface RosterSetOptions {
  subscription?: "subBoth" | "unsubscribed" | "remove" | "update";
  name?: string;
  groups?: string[];
}

/** Sends a message; answers the id the server gave it ("" without one). */
export async function sendIM(peer: string, text: string, options: SendIMOptions = {}) {
  let body = `<body>${escapeXmlText(text)}</body>`;
  if (options.html)
    body += `<html xmlns="${XHTML_IM_NS}"><body xmlns="${XHTML_NS}">${options.html}</body></html>`;
  const { data } = await getZENROClient().request("sendIM", {
    peer,
    type: options.type,
    subject: options.subject,
    body,
  });
  for (const el of data) {
    const id = el.id || el.messageId;
    if (typeof id === "string" && id) return id;
  }
  return "";
}

/** Tells the peer the user is typing or has stopped; a failure does not matter. */
export async function sendChatState(peer: string, state: "composing" | "paused"): Promise<void> {
  try {
    await getZENROClient().request("sendIM", {
      peer,
      body: `<${state} xmlns="${CHAT_STATES_NS}"/>`,
    });
  } catch (err) {
    console.warn("[IM] chat state not sent:", err);
  }
}

export async function rosterList(): Promise<RosterListing> {
  const { data } = await getZENROClient().request("rosterList", {});
  return JSON.parse(processRosterList(JSON.stringify(data ?? []))) as RosterListing;
}

export async function rosterSet(peer: string, options: RosterSetOptions = {}): Promise<void> {
  const groups = (options.groups ?? []).map((g) => `<group>${escapeXmlText(g)}</group>`).join("");
  await getZENROClient().request("rosterSet", {
    peer,
    subscription: options.subscription,
    name: options.name,
    body: groups || undefined,
  });
}

/** Asks the server to deliver messages and presence to this session. */
export async function signalBind(clientID: string): Promise<void> {
  await getZENROClient().request("signalBind", { clientID, readIM: "yes", presence: "yes" });
}

export async function signalUnbind(): Promise<void> {
  await getZENROClient().request("signalUnbind", {});
}
