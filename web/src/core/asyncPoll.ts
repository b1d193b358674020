// The long-poll channel: one outstanding GET per session that waits on the
// server, acknowledges what it saw by sequence number and hands every
// asynchronous element to the client's handlers.

import type { _ZENROClient } from "./client";
import { getErrorMessage } from "./errors";
import { draw } from "./debugLog";
import { getShellTransport, HttpStatusError } from "./transport";
import { elementChildren, elementToObject, parseXml } from "./xml";
import { handleSessionLoss, isNotFoundHtml } from "./sessionLoss";
import { handleNotifyPush } from "./notifyHub";

const MAX_WAIT_SECONDS = 20;
const NEXT_DELAY_MS = 100;
const RETRY_DELAY_MS = 2000;
const STALL_MS = 600000;
const DEFAULT_STUCK_MS = 40000;

function fire(name: string, detail?: Record<string, unknown>): void {
  window.dispatchEvent(detail ? new CustomEvent(name, { detail }) : new Event(name));
}

function running(client: _ZENROClient, generation: number): boolean {
  return client.session !== null && !client.sessionLost && generation === client._pollGeneration;
}

export function startAsyncPoll(client: _ZENROClient): void {
  if (!client.session || client.sessionLost) return;
  stopAsyncPoll(client);
  client._pollGeneration += 1;
  const generation = client._pollGeneration;
  if (getShellTransport()) void shellIteration(client, generation);
  else void webIteration(client, generation);
}

export function stopAsyncPoll(client: _ZENROClient): void {
  if (client.asyncPollTimeout) clearTimeout(client.asyncPollTimeout);
  client.asyncPollTimeout = null;
  client.asyncPollController?.abort();
  client.asyncPollController = null;
  client.asyncPollInflightSince = null;
  client._pollGeneration += 1;
}

export function restartAsyncPoll(client: _ZENROClient): void {
  client.sessionLost = false;
  startAsyncPoll(client);
}

function schedule(
  client: _ZENROClient,
  generation: number,
  delay: number,
  iteration: (client: _ZENROClient, generation: number) => Promise<void>,
): void {
  if (!running(client, generation)) return;
  client.asyncPollTimeout = setTimeout(() => {
    client.asyncPollTimeout = null;
    void iteration(client, generation);
  }, delay);
}

function noteReplyArrived(client: _ZENROClient): void {
  client.asyncPollInflightSince = null;
  client.asyncPollLastActivityAt = Date.now();
  if (client.asyncNetworkFailures > 0) {
    console.log(`[ZENRO] async-poll recovered after ${client.asyncNetworkFailures} failure(s)`);
    fire("norva-zenro-network-recovered");
  }
  client.asyncNetworkFailures = 0;
}

function noteNetworkFailure(client: _ZENROClient, err: unknown): void {
  client.asyncNetworkFailures += 1;
  console.warn(
    `[ZENRO] async-poll failed (${client.asyncNetworkFailures}):`,
    getErrorMessage(err, "network error"),
  );
  if (client.asyncNetworkFailures === 1)
    fire("norva-zenro-network-error", { message: getErrorMessage(err, "network error") });
}

/** Applies a reply unless it ended the session; answers whether the loop goes on. */
function applyReply(client: _ZENROClient, generation: number, text: string): boolean {
  if (isNotFoundHtml(text)) {
    void handleSessionLoss(client, "Session expired (async poll returned NotFound.vusk HTML)");
    return false;
  }
  if (text.includes("<bye")) {
    void handleSessionLoss(client, "Server signaled shutdown (<bye/> in async poll)");
    return false;
  }
  handleAsyncResponse(client, text, generation !== client._pollGeneration);
  return true;
}

async function shellIteration(client: _ZENROClient, generation: number): Promise<void> {
  if (!running(client, generation)) return;
  const transport = getShellTransport();
  if (!transport) {
    console.error("[ZENRO] no shell transport for the long poll; using the page's fetch");
    return webIteration(client, generation);
  }
  client.asyncPollInflightSince = Date.now();
  let text: string;
  try {
    text = await transport.pollAsync(client.asyncAckSeq, MAX_WAIT_SECONDS);
  } catch (err) {
    client.asyncPollInflightSince = null;
    client.asyncPollLastActivityAt = Date.now();
    if (client.sessionLost) return;
    const status = err instanceof HttpStatusError ? err.status : 0;
    if (status === 404 || status === 550) {
      void handleSessionLoss(client, `Session expired (async poll HTTP ${status})`);
      return;
    }
    noteNetworkFailure(client, err);
    schedule(client, generation, RETRY_DELAY_MS, shellIteration);
    return;
  }
  if (generation === client._pollGeneration) client.asyncPollInflightSince = null;
  client.asyncPollLastActivityAt = Date.now();
  if (client.sessionLost || !client.session) return;
  noteReplyArrived(client);
  if (!applyReply(client, generation, text)) return;
  schedule(client, generation, NEXT_DELAY_MS, shellIteration);
}

async function webIteration(client: _ZENROClient, generation: number): Promise<void> {
  if (!running(client, generation)) return;
  const controller = new AbortController();
  client.asyncPollController = controller;
  client.asyncPollInflightSince = Date.now();
  const url =
    `${client.getBaseUrl()}/Session/${client.getSessionId()}/?ackSeq=${client.asyncAckSeq}` +
    `&maxWait=${MAX_WAIT_SECONDS}&random=${client.nextRequestId()}`;
  let response: Response;
  let text = "";
  try {
    response = await fetch(url, { method: "GET", signal: controller.signal });
    if (response.ok) text = await response.text();
  } catch (err) {
    if (client.asyncPollController === controller) {
      client.asyncPollController = null;
      client.asyncPollInflightSince = null;
    }
    client.asyncPollLastActivityAt = Date.now();
    if (controller.signal.aborted || client.sessionLost) return;
    noteNetworkFailure(client, err);
    schedule(client, generation, RETRY_DELAY_MS, webIteration);
    return;
  }
  if (client.asyncPollController === controller) {
    client.asyncPollController = null;
    client.asyncPollInflightSince = null;
  }
  client.asyncPollLastActivityAt = Date.now();
  if (client.sessionLost || !client.session) return;
  if (response.status === 404 || response.status === 550) {
    void handleSessionLoss(client, `Session expired (async poll HTTP ${response.status})`);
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
export function handleAsyncResponse(client: _ZENROClient, text: string, stale = false): void {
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
  if (stale && (seq === null || seq <= client.asyncAckSeq)) return;
  if (seq !== null && seq > client.asyncAckSeq) client.asyncAckSeq = seq;
  const children = elementChildren(root);
  if (children.length > 0) client.asyncPollLastEventAt = Date.now();
  if (client.notifyRegistered && text.includes("<sessionDataModified")) {
    handleNotifyPush(client).catch((err) => console.warn("[notify] pull failed:", err));
  }
  for (const child of children) client.dispatchAsync(elementToObject(child));
}

export function isAsyncPollStuck(client: _ZENROClient, limit = DEFAULT_STUCK_MS): boolean {
  if (!client.session || client.sessionLost) return false;
  const t = Date.now();
  if (t - client.asyncPollLastEventAt > STALL_MS) {
    console.warn("[ZENRO] push channel stalled: no asynchronous element for 10 minutes");
    client.asyncPollLastEventAt = t;
    return true;
  }
  if (client.asyncPollInflightSince === null) return t - client.asyncPollLastActivityAt > 2 * limit;
  return t - client.asyncPollInflightSince > limit;
}

export function kickAsyncPoll(client: _ZENROClient): void {
  if (!client.session || client.sessionLost) return;
  console.warn("[ZENRO] restarting the long poll");
  stopAsyncPoll(client);
  startAsyncPoll(client);
  fire("norva-zenro-network-recovered");
}

export function installNetworkListeners(client: _ZENROClient): void {
  window.addEventListener("offline", () => {
    console.log("[ZENRO] browser offline; the long poll keeps retrying on the same session");
  });
  window.addEventListener("online", () => {
    if (!client.session || client.sessionLost) return;
    stopAsyncPoll(client);
    client.asyncNetworkFailures = 0;
    startAsyncPoll(client);
  });
}
