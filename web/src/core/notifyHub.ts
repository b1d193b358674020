// Client of the server's notify hub: registration at sign-in, pulling the
// pending events out of the session data, delivering them as window events
// and acknowledging them.

import { isShellApp, shellInvoke } from "./desktopBridge";
import type { ZENROResult } from "./sessionTypes";

export interface NotifyEvent {
  seq: number;
  kind: string;
  payload: unknown;
}

/** The hub's part of the client's state, kept by the client and changed only here. */
export interface HubState {
  registered: boolean;
  lastSeenSeq: number;
  deadPaths: Set<string>;
  pull: Promise<void> | null;
}

export function newHubState(): HubState {
  return { registered: false, lastSeenSeq: 0, deadPaths: new Set(), pull: null };
}

/** What the hub calls need of the ZENRO client. */
export interface HubClient {
  readonly hub: HubState;
  getBaseUrl(): string;
  getSessionId(): string;
  request(op: string): Promise<ZENROResult>;
}

const HUB_PATH = "/sys/norvagw.wovk/notify/";
const HUB_TIMEOUT_MS = 5000;
const EVENTS_CAP = 3000000;
const YIELD_EVERY = 10;

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function markDead(client: HubClient, path: string): null {
  console.warn(`[notify] HTTP 404 on ${path} — marking endpoint dead for this session`);
  client.hub.deadPaths.add(path);
  return null;
}

/** One hub call; answers the reply object, or null for any failure. */
export async function notifyHttp(
  client: HubClient,
  path: string,
  body: Record<string, unknown>,
): Promise<unknown> {
  if (client.hub.deadPaths.has(path)) return null;
  const url = client.getBaseUrl() + HUB_PATH + path;
  const json = JSON.stringify(body);
  try {
    if (isShellApp()) {
      const reply = await shellInvoke<{ status: number; body: string }>("proxy_fetch_status", {
        url,
        method: "POST",
        body: json,
        contentType: "application/json",
        cookie: null,
      });
      if (reply.status === 404) return markDead(client, path);
      if (reply.status < 200 || reply.status >= 300) {
        console.warn(`[notify] HTTP ${reply.status} on ${path}`);
        return null;
      }
      return parseJson(reply.body);
    }
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, HUB_TIMEOUT_MS);
    try {
      const response = await fetch(url, {
        method: "POST",
        credentials: "omit",
        headers: { "Content-Type": "application/json" },
        body: json,
        signal: controller.signal,
      });
      if (response.status === 404) return markDead(client, path);
      if (!response.ok) {
        console.warn(`[notify] HTTP ${response.status} on ${path}`);
        return null;
      }
      return parseJson(await response.text());
    } catch (err) {
      if (timedOut) {
        console.warn(`[notify] ${path} timed out after ${HUB_TIMEOUT_MS}ms (helper unreachable)`);
        return null;
      }
      throw err;
    } finally {
      clearTimeout(timer);
    }
  } catch (err) {
    console.warn(`[notify] ${path} failed:`, err instanceof Error ? err.message : err);
    return null;
  }
}

export async function registerNotifyHub(
  client: HubClient,
  account: string,
  sessionId: string,
): Promise<boolean> {
  const reply = (await notifyHttp(client, "register", { account, sessionId })) as {
    ok?: unknown;
    startSeq?: unknown;
  } | null;
  if (!reply || reply.ok !== true) {
    console.log("[notify] hub registration refused or unreachable; running without hub pushes");
    return false;
  }
  const startSeq = typeof reply.startSeq === "number" ? reply.startSeq : 1;
  client.hub.lastSeenSeq = startSeq - 1;
  client.hub.registered = true;
  return true;
}

export function unregisterNotifyHub(client: HubClient): void {
  const sessionId = client.getSessionId();
  if (client.hub.registered && sessionId) void notifyHttp(client, "unregister", { sessionId });
  forgetNotifyHub(client.hub);
}

/** Forgets the registration, the last seen sequence and the dead paths. */
export function forgetNotifyHub(hub: HubState): void {
  hub.registered = false;
  hub.lastSeenSeq = 0;
  hub.deadPaths.clear();
}

export function dispatchNotify(kind: string, payload: unknown): void {
  window.dispatchEvent(new CustomEvent("norva-notify", { detail: { kind, payload } }));
}

function findEventsText(elements: ZENROResult["data"]): string | null {
  for (const el of elements) {
    if (el._tagName === "subKey" && el.key === "events_b64") {
      const b64 = el._children?.find((c) => c._tagName === "base64" && c._text);
      return b64?._text ?? el._text ?? "";
    }
    const nested = el._children ? findEventsText(el._children) : null;
    if (nested !== null) return nested;
  }
  return null;
}

function decodeEvents(text: string): NotifyEvent[] {
  const binary = atob(text.replace(/\s+/g, ""));
  const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
  const json = new TextDecoder().decode(bytes).replace(/\0+$/, "");
  const list = JSON.parse(json) as unknown;
  if (!Array.isArray(list)) throw new Error("events are not a list");
  return list as NotifyEvent[];
}

const yieldToLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function pullOnce(client: HubClient): Promise<void> {
  const { hub } = client;
  if (!hub.registered || !client.getSessionId()) return;
  const { data } = await client.request("getSessionData");
  const text = findEventsText(data);
  if (text === null) return;
  if (text.length > EVENTS_CAP) {
    console.warn(
      `[notify] events_b64 size ${text.length} exceeds cap ${EVENTS_CAP}; skipping (OVK will resend on next push)`,
    );
    return;
  }
  let events: NotifyEvent[];
  try {
    events = decodeEvents(text);
  } catch (err) {
    console.warn("[notify] parse events_b64:", err);
    return;
  }
  const fresh = events.filter((e) => typeof e?.seq === "number" && e.seq > hub.lastSeenSeq);
  if (fresh.length === 0) return;
  for (let i = 0; i < fresh.length; i++) {
    const event = fresh[i];
    dispatchNotify(event.kind, event.payload);
    hub.lastSeenSeq = Math.max(hub.lastSeenSeq, event.seq);
    if ((i + 1) % YIELD_EVERY === 0 && i + 1 < fresh.length) await yieldToLoop();
  }
  void notifyHttp(client, "ack", {
    sessionId: client.getSessionId(),
    upToSeq: hub.lastSeenSeq,
  });
}

/**
 * Pulls and delivers pending hub events. Pulls run one after another: two
 * overlapping pulls would otherwise both fire events before either advanced
 * the last seen sequence.
 */
export function handleNotifyPush(client: HubClient): Promise<void> {
  const { hub } = client;
  const previous = hub.pull ?? Promise.resolve();
  const next = previous.catch(() => undefined).then(() => pullOnce(client));
  hub.pull = next;
  return next.finally(() => {
    if (hub.pull === next) hub.pull = null;
  });
}
