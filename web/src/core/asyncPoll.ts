// The long-poll channel: one outstanding GET per session that waits on the
// server, acknowledges what it saw by sequence number and hands every
// asynchronous element to the client's handlers.

import { getErrorMessage } from "./errors";
import { draw } from "./debugLog";
import { getShellTransport, HttpStatusError } from "./transport";
import { elementChildren, elementToObject, parseXml, type ZENROElement } from "./xml";
import { isNotFoundHtml } from "./sessionLoss";

/** The long poll's part of the client's state, kept by the client and changed only here. */
export interface PollState {
  ackSeq: number;
  generation: number;
  timer: ReturnType<typeof setTimeout> | null;
  controller: AbortController | null;
  networkFailures: number;
  inflightSince: number | null;
  lastActivityAt: number;
  lastEventAt: number;
}

export function newPollState(): PollState {
  const t = Date.now();
  return {
    ackSeq: 0,
    generation: 0,
    timer: null,
    controller: null,
    networkFailures: 0,
    inflightSince: null,
    lastActivityAt: t,
    lastEventAt: t,
  };
}

/** What the long poll needs of the ZENRO client. */
export interface PollClient {
  readonly poll: PollState;
  readonly sessionLost: boolean;
  readonly notifyRegistered: boolean;
  isConnected(): boolean;
  getBaseUrl(): string;
  getSessionId(): string;
  nextRequestId(): number;
  dispatchAsync(element: ZENROElement): void;
  handleAsyncSessionLost(reason: string): Promise<void>;
  pullNotifyEvents(): Promise<void>;
}

const MAX_WAIT_SECONDS = 20;
const NEXT_DELAY_MS = 100;
const RETRY_DELAY_MS = 2000;
const STALL_MS = 600000;
const DEFAULT_STUCK_MS = 40000;

function fire(name: string, detail?: Record<string, unknown>): void {
  window.dispatchEvent(detail ? new CustomEvent(name, { detail }) : new Event(name));
}

function running(client: PollClient, generation: number): boolean {
  return client.isConnected() && !client.sessionLost && generation === client.poll.generation;
}

export function startAsyncPoll(client: PollClient): void {
  if (!client.isConnected() || client.sessionLost) return;
  stopAsyncPoll(client);
  client.poll.generation += 1;
  const generation = client.poll.generation;
  if (getShellTransport()) void shellIteration(client, generation);
  else void webIteration(client, generation);
}

export function stopAsyncPoll(client: PollClient): void {
  if (client.poll.timer) clearTimeout(client.poll.timer);
  client.poll.timer = null;
  client.poll.controller?.abort();
  client.poll.controller = null;
  client.poll.inflightSince = null;
  client.poll.generation += 1;
}

function schedule(
  client: PollClient,
  generation: number,
  delay: number,
  iteration: (client: PollClient, generation: number) => Promise<void>,
): void {
  if (!running(client, generation)) return;
  client.poll.timer = setTimeout(() => {
    client.poll.timer = null;
    void iteration(client, generation);
  }, delay);
}

function noteReplyArrived(client: PollClient): void {
  client.poll.inflightSince = null;
  client.poll.lastActivityAt = Date.now();
  if (client.poll.networkFailures > 0) {
    console.log(`[ZENRO] async-poll recovered after ${client.poll.networkFailures} failure(s)`);
    fire("norva-zenro-network-recovered");
  }
  client.poll.networkFailures = 0;
}

function noteNetworkFailure(client: PollClient, err: unknown): void {
  client.poll.networkFailures += 1;
  console.warn(
    `[ZENRO] async-poll failed (${client.poll.networkFailures}):`,
    getErrorMessage(err, "network error"),
  );
  if (client.poll.networkFailures === 1)
    fire("norva-zenro-network-error", { message: getErrorMessage(err, "network error") });
}

/** Applies a reply unless it ended the session; answers whether the loop goes on. */
function applyReply(client: PollClient, generation: number, text: string): boolean {
  if (isNotFoundHtml(text)) {
    void client.handleAsyncSessionLost("Session expired (async poll returned NotFound.vusk HTML)");
    return false;
  }
  if (text.includes("<bye")) {
    void client.handleAsyncSessionLost("Server signaled shutdown (<bye/> in async poll)");
    return false;
  }
  handleAsyncResponse(client, text, generation !== client.poll.generation);
  return true;
}

async function shellIteration(client: PollClient, generation: number): Promise<void> {
  if (!running(client, generation)) return;
  const transport = getShellTransport();
  if (!transport) {
    console.error("[ZENRO] no shell transport for the long poll; using the page's fetch");
    return webIteration(client, generation);
  }
  client.poll.inflightSince = Date.now();
  let text: string;
  try {
    text = await transport.pollAsync(client.poll.ackSeq, MAX_WAIT_SECONDS);
  } catch (err) {
    client.poll.inflightSince = null;
    client.poll.lastActivityAt = Date.now();
    if (client.sessionLost) return;
    const status = err instanceof HttpStatusError ? err.status : 0;
    if (status === 404 || status === 550) {
      void client.handleAsyncSessionLost(`Session expired (async poll HTTP ${status})`);
      return;
    }
    noteNetworkFailure(client, err);
    schedule(client, generation, RETRY_DELAY_MS, shellIteration);
    return;
  }
  if (generation === client.poll.generation) client.poll.inflightSince = null;
  client.poll.lastActivityAt = Date.now();
  if (client.sessionLost || !client.isConnected()) return;
  noteReplyArrived(client);
  if (!applyReply(client, generation, text)) return;
  schedule(client, generation, NEXT_DELAY_MS, shellIteration);
}

async function webIteration(client: PollClient, generation: number): Promise<void> {
  if (!running(client, generation)) return;
  const controller = new AbortController();
  client.poll.controller = controller;
  client.poll.inflightSince = Date.now();
  const url =
    `${client.getBaseUrl()}/Session/${client.getSessionId()}/?ackSeq=${client.poll.ackSeq}` +
    `&maxWait=${MAX_WAIT_SECONDS}&random=${client.nextRequestId()}`;
  let response: Response;
  let text = "";
  try {
    response = await fetch(url, { method: "GET", signal: controller.signal });
    if (response.ok) text = await response.text();
  } catch (err) {
    if (client.poll.controller === controller) {
      client.poll.controller = null;
      client.poll.inflightSince = null;
    }
    client.poll.lastActivityAt = Date.now();
    if (controller.signal.aborted || client.sessionLost) return;
    noteNetworkFailure(client, err);
    schedule(client, generation, RETRY_DELAY_MS, webIteration);
    return;
  }
  if (client.poll.controller === controller) {
    client.poll.controller = null;
    client.poll.inflightSince = null;
  }
  client.poll.lastActivityAt = Date.now();
  if (client.sessionLost || !client.isConnected()) return;
  if (response.status === 404 || response.status === 550) {
    void client.handleAsyncSessionLost(`Session expired (async poll HTTP ${response.status})`);
    return;
  }
  if (!response.ok) {
    console.warn(`[ZENRO] async-poll HTTP ${response.status}; retrying`);
    schedule(client, generation, RETRY_DELAY_MS, webIteration);
    return;
  }
  noteReplyArrived(client);
  if (!applyReply(client, generation, text)) return;
  schedule(client, generation, NEXT_DELAY_MS, webIteration);
}

/**
 * Applies one poll reply. A reply that arrives for a stopped loop is applied
 * only when it brings a sequence above the one acknowledged, so no element is
 * delivered twice; the acknowledged sequence never goes down.
 */
export function handleAsyncResponse(client: PollClient, text: string, stale = false): void {
  let root: Element;
  try {
    root = parseXml(text).documentElement;
  } catch (err) {
    console.warn("[ZENRO] async-poll reply does not parse; dropped:", err);
    return;
  }
  draw("async", "poll", text);
  const seqText = root.getAttribute("respSeq");
  const seq = seqText !== null && /^\d+$/.test(seqText) ? Number(seqText) : null;
  if (stale && (seq === null || seq <= client.poll.ackSeq)) return;
  if (seq !== null && seq > client.poll.ackSeq) client.poll.ackSeq = seq;
  const children = elementChildren(root);
  if (children.length > 0) client.poll.lastEventAt = Date.now();
  if (client.notifyRegistered && text.includes("<sessionDataModified")) {
    client.pullNotifyEvents().catch((err) => console.warn("[notify] pull failed:", err));
  }
  for (const child of children) client.dispatchAsync(elementToObject(child));
}

export function isAsyncPollStuck(client: PollClient, limit = DEFAULT_STUCK_MS): boolean {
  if (!client.isConnected() || client.sessionLost) return false;
  const t = Date.now();
  if (t - client.poll.lastEventAt > STALL_MS) {
    console.warn("[ZENRO] push channel stalled: no asynchronous element for 10 minutes");
    client.poll.lastEventAt = t;
    return true;
  }
  if (client.poll.inflightSince === null) return t - client.poll.lastActivityAt > 2 * limit;
  return t - client.poll.inflightSince > limit;
}

export function kickAsyncPoll(client: PollClient): void {
  if (!client.isConnected() || client.sessionLost) return;
  console.warn("[ZENRO] restarting the long poll");
  stopAsyncPoll(client);
  startAsyncPoll(client);
  fire("norva-zenro-network-recovered");
}

export function installNetworkListeners(client: PollClient): void {
  window.addEventListener("offline", () => {
    console.log("[ZENRO] browser offline; the long poll keeps retrying on the same session");
  });
  window.addEventListener("online", () => {
    if (!client.isConnected() || client.sessionLost) return;
    stopAsyncPoll(client);
    client.poll.networkFailures = 0;
    startAsyncPoll(client);
  });
}
