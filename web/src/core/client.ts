// The ZENRO client: frames requests and batches as XML documents, posts them
// to the session's sync URL, splits replies into data, errors and
// asynchronous elements, and holds the session and its loss state.

import { dlog, draw } from "./debugLog";
import { ServerError } from "./errors";
import { diagBegin, diagEnd, diagMark, diagOpEnd, diagOpStart, now } from "./diagSpans";
import { gateRequest } from "./requestGate";
import { getTransport, initTransport } from "./transport";
import { elementChildren, elementToObject, escapeXml, parseXml, type ZENROElement } from "./xml";
import {
  installNetworkListeners,
  isAsyncPollStuck,
  kickAsyncPoll,
  newPollState,
  startAsyncPoll,
  stopAsyncPoll,
} from "./asyncPoll";
import { forgetNotifyHub, handleNotifyPush, newHubState } from "./notifyHub";
import { removeResume, RESUME_URLID_KEY } from "./resumeStore";
import { attachSessionClient, triggerSessionExpired } from "./sessionState";
import {
  isNotFoundHtml,
  MAX_CONSECUTIVE_TERMINAL_FAILURES,
  SESSION_RECOVERED_TEXT,
  SESSION_UNRECOVERABLE_TEXT,
} from "./sessionLoss";
import type { X2AuthMethod, ZENROResult, ZENROSession } from "./sessionTypes";
import * as auth from "./login";

export type { X2AuthMethod, ZENROResult, ZENROSession } from "./sessionTypes";
export { SESSION_RECOVERED_TEXT, SESSION_UNRECOVERABLE_TEXT } from "./sessionLoss";

export interface ZENROClientConfig {
  baseUrl: string;
  timeout?: number;
  onDisconnect?: () => void;
  onAsyncMessage?: (element: ZENROElement) => void;
}

export interface BatchOp {
  op: string;
  params?: RequestParams;
  dataCallback?: (element: ZENROElement) => void;
}

export interface BatchResultItem {
  id: string;
  data: ZENROElement[];
  error?: string;
}

export type RequestParams = Record<string, unknown> & {
  requestBody?: Element;
  body?: string;
};

export interface RequestBodyNode {
  node: string;
  atts?: Record<string, string>;
  body?: { text?: string };
}

export type AsyncHandler = (element: ZENROElement) => void;

const FOLDER_NOT_OPENED = "folder has not been opened";

function isStatusElement(el: Element): boolean {
  return el.tagName === "response" || el.hasAttribute("errorText");
}

function statusError(el: Element): string | null {
  if (!el.hasAttribute("errorText")) return null;
  return el.getAttribute("errorText") || "Unknown error";
}

/**
 * Aligns the base URL's scheme with the page's (a page served over https
 * cannot call http) and drops one trailing "/"; a URL that does not parse is
 * kept as given.
 */
function normaliseBaseUrl(baseUrl: string): string {
  let parsed: URL;
  try {
    parsed = new URL(baseUrl);
  } catch {
    return baseUrl;
  }
  let url = baseUrl;
  const pageProtocol = typeof window !== "undefined" ? window.location?.protocol : undefined;
  const web = (protocol: string | undefined) => protocol === "http:" || protocol === "https:";
  if (web(pageProtocol) && web(parsed.protocol) && parsed.protocol !== pageProtocol) {
    url = pageProtocol + baseUrl.slice(parsed.protocol.length);
  }
  return url.endsWith("/") ? url.slice(0, -1) : url;
}

export class _ZENROClient {
  static readonly MAX_CONSECUTIVE_TERMINAL_FAILURES = MAX_CONSECUTIVE_TERMINAL_FAILURES;

  readonly config: ZENROClientConfig;
  readonly baseUrl: string;
  readonly timeout: number;

  session: ZENROSession | null = null;
  requestId = 0;
  calendarHandleCounter = 0;
  asyncHandlers = new Map<string, AsyncHandler[]>();
  lastRequestSuccessAt = Date.now();

  sessionLost = false;
  sessionUnrecoverable = false;
  intentionalLogout = false;
  consecutiveTerminalFailures = 0;

  /** The long poll's state; the poll module changes it. */
  readonly poll = newPollState();
  /** The notify hub's state; the hub module changes it. */
  readonly hub = newHubState();

  httpSessionId = "";
  x2authMethods: X2AuthMethod[] = [];
  skinSet = false;

  constructor(config: ZENROClientConfig) {
    this.config = config;
    this.baseUrl = normaliseBaseUrl(config.baseUrl);
    this.timeout = config.timeout ?? 30000;
    installNetworkListeners(this);
  }

  // ---- long-poll and hub state under their own names

  get asyncAckSeq(): number {
    return this.poll.ackSeq;
  }
  get _pollGeneration(): number {
    return this.poll.generation;
  }
  get asyncNetworkFailures(): number {
    return this.poll.networkFailures;
  }
  get asyncPollInflightSince(): number | null {
    return this.poll.inflightSince;
  }
  set asyncPollInflightSince(at: number | null) {
    this.poll.inflightSince = at;
  }
  get asyncPollLastActivityAt(): number {
    return this.poll.lastActivityAt;
  }
  set asyncPollLastActivityAt(at: number) {
    this.poll.lastActivityAt = at;
  }
  get asyncPollLastEventAt(): number {
    return this.poll.lastEventAt;
  }
  set asyncPollLastEventAt(at: number) {
    this.poll.lastEventAt = at;
  }
  get notifyRegistered(): boolean {
    return this.hub.registered;
  }
  set notifyRegistered(registered: boolean) {
    this.hub.registered = registered;
  }
  get notifyLastSeenSeq(): number {
    return this.hub.lastSeenSeq;
  }
  set notifyLastSeenSeq(seq: number) {
    this.hub.lastSeenSeq = seq;
  }
  get deadNotifyPaths(): ReadonlySet<string> {
    return this.hub.deadPaths;
  }

  // ---- accessors and handles

  isConnected(): boolean {
    return this.session !== null;
  }

  getSessionId(): string {
    return this.session?.urlID ?? "";
  }

  getUserName(): string {
    return this.session?.userName ?? "";
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  getSecure(): boolean {
    return this.baseUrl.startsWith("https:");
  }

  getSessionURLBase(): string {
    try {
      return new URL(this.baseUrl).origin + "/";
    } catch {
      return this.baseUrl.replace(/\/$/, "") + "/";
    }
  }

  getHttpSessionId(): string {
    return this.httpSessionId;
  }

  nextRequestId(): number {
    this.requestId += 1;
    return this.requestId;
  }

  createFolderHandle(mailbox: string): string {
    return mailbox + "-MM-1";
  }

  createCacheSyncHandle(mailbox: string): string {
    return mailbox + "-CACHE-1";
  }

  createCalendarHandle(mailbox: string): string {
    this.calendarHandleCounter += 1;
    return mailbox + "-CMU-" + this.calendarHandleCounter;
  }

  // ---- asynchronous elements

  onAsync(tag: string, handler: AsyncHandler): () => void {
    const list = this.asyncHandlers.get(tag) ?? [];
    list.push(handler);
    this.asyncHandlers.set(tag, list);
    return () => {
      const current = this.asyncHandlers.get(tag);
      const index = current ? current.indexOf(handler) : -1;
      if (current && index >= 0) current.splice(index, 1);
    };
  }

  dispatchAsync(element: ZENROElement): void {
    const tag = element._tagName;
    const handlers = (this.asyncHandlers.get(tag) ?? []).slice();
    if (tag === "prefsModified") {
      console.log(`[ZENRO] async ${tag} (${handlers.length} handler(s))`);
    } else if (tag === "folderReport" || tag === "mailboxModified") {
      console.log(
        `[ZENRO] async ${tag} (${handlers.length} handler(s))`,
        element.mailbox ?? element.folder,
        element.mode,
        element.UID,
      );
    }
    for (const handler of handlers) {
      try {
        handler(element);
      } catch (err) {
        console.error(`[ZENRO] Handler error for ${tag}:`, err);
      }
    }
    this.config.onAsyncMessage?.(element);
  }

  // ---- framing

  buildCommandBody(op: string, params: RequestParams): string {
    let text = "<" + op;
    for (const [key, value] of Object.entries(params)) {
      if (value === undefined || key === "body" || key === "requestBody") continue;
      text += ` ${key}="${escapeXml(String(value))}"`;
    }
    const { requestBody, body } = params;
    if (requestBody && typeof requestBody === "object" && "firstElementChild" in requestBody) {
      const serializer = new XMLSerializer();
      const content = elementChildren(requestBody)
        .map((node) => serializer.serializeToString(node))
        .join("");
      return content ? `${text}>${content}</${op}>` : text + "/>";
    }
    if (typeof body === "string" && body !== "") return `${text}>${body}</${op}>`;
    return text + "/>";
  }

  buildRequest(op: string, params: RequestParams = {}): { id: string; text: string } {
    const id = "req_" + this.nextRequestId();
    return { id, text: "<ZENRO>" + this.buildCommandBody(op, { ...params, id }) + "</ZENRO>" };
  }

  parseResponse(text: string, id: string, onData?: (element: ZENROElement) => void): ZENROResult {
    const root = parseXml(text).documentElement;
    const data: ZENROElement[] = [];
    let error: string | null = null;
    for (const el of elementChildren(root)) {
      if (isStatusElement(el)) {
        error = statusError(el) ?? error;
        continue;
      }
      const elementId = el.getAttribute("id");
      if (elementId === id) {
        const obj = elementToObject(el);
        data.push(obj);
        onData?.(obj);
      } else if (!elementId) {
        this.dispatchAsync(elementToObject(el));
      }
    }
    if (error !== null) {
      if (error.includes(FOLDER_NOT_OPENED))
        window.dispatchEvent(new Event("norva:folder-handle-stale"));
      throw new ServerError(error);
    }
    return { id, data };
  }

  // ---- requests

  request(
    op: string,
    params: RequestParams = {},
    onData?: (e: ZENROElement) => void,
    signal?: AbortSignal,
  ): Promise<ZENROResult> {
    return gateRequest(op, () => this._doRequest(op, params, onData, signal));
  }

  batchRequest(ops: BatchOp[]): Promise<BatchResultItem[]> {
    if (ops.length === 0) return Promise.resolve([]);
    return gateRequest(`batch(${ops.length})`, () => this._doBatch(ops));
  }

  private checkSendable(): void {
    if (this.sessionUnrecoverable) throw new Error(SESSION_UNRECOVERABLE_TEXT);
    if (!this.session) throw new Error("Not connected");
  }

  /** A 404/550 reply: the session is gone; repair it or count the failure. */
  private async onSessionGone(reason: string, counts: boolean): Promise<never> {
    const recovered = await this.recover(reason);
    if (recovered) {
      if (counts) this.consecutiveTerminalFailures = 0;
      throw new Error(SESSION_RECOVERED_TEXT);
    }
    if (counts && !this.intentionalLogout) {
      this.consecutiveTerminalFailures += 1;
      if (this.consecutiveTerminalFailures >= _ZENROClient.MAX_CONSECUTIVE_TERMINAL_FAILURES) {
        this.escalateSessionUnrecoverable(reason);
      }
    }
    throw new Error("Session expired");
  }

  /** Posts a document to the sync URL; answers the reply text and timings. */
  private async postSync(
    text: string,
    signal: AbortSignal | undefined,
    kickStuckPoll: boolean,
  ): Promise<{ reply: string; network: number; read: number }> {
    const urlID = this.session!.urlID;
    const started = now();
    const response = await getTransport().request({
      method: "POST",
      path: `/Session/${urlID}/sync`,
      body: text,
      contentType: "text/xml",
      signal,
    });
    const network = now() - started;
    if (response.status === 404 || response.status === 550) {
      await this.onSessionGone(`Session expired (HTTP ${response.status})`, true);
    }
    if (!response.ok) throw new Error("HTTP " + response.status);
    if (kickStuckPoll && isAsyncPollStuck(this)) kickAsyncPoll(this);
    const readStarted = now();
    const reply = await response.text();
    const read = now() - readStarted;
    if (isNotFoundHtml(reply)) {
      await this.onSessionGone("Session expired (sync POST returned NotFound.vusk HTML)", false);
    }
    return { reply, network, read };
  }

  private recordSuccess(): void {
    this.lastRequestSuccessAt = Date.now();
    this.consecutiveTerminalFailures = 0;
  }

  async _doRequest(
    op: string,
    params: RequestParams,
    onData?: (e: ZENROElement) => void,
    signal?: AbortSignal,
  ): Promise<ZENROResult> {
    this.checkSendable();
    const { id, text } = this.buildRequest(op, params);
    diagMark("zenro.start:" + op);
    const gap = diagOpStart();
    const started = now();
    try {
      dlog("request", op, text);
      const { reply, network, read } = await this.postSync(text, signal, true);
      draw("reply", op, reply);
      const span = diagBegin("zenro.parse:" + op);
      const parseStarted = now();
      let result: ZENROResult;
      try {
        result = this.parseResponse(reply, id, onData);
      } finally {
        diagEnd(span);
      }
      const parse = now() - parseStarted;
      this.recordSuccess();
      console.log(
        `[ZENRO] ${op} gap=${gap}ms total=${Math.round(now() - started)}ms ` +
          `net=${Math.round(network)}ms read=${Math.round(read)}ms parse=${Math.round(parse)}ms len=${reply.length}`,
      );
      return result;
    } finally {
      diagOpEnd();
    }
  }

  async _postSync(text: string): Promise<string> {
    if (!this.session) throw new Error("Not connected");
    const { reply } = await this.postSync(text, undefined, false);
    this.recordSuccess();
    return reply;
  }

  async _doBatch(ops: BatchOp[]): Promise<BatchResultItem[]> {
    this.checkSendable();
    const items: BatchResultItem[] = ops.map((_op, k) => ({
      id: `b${this.nextRequestId()}i${k}`,
      data: [],
    }));
    const byId = new Map(items.map((item) => [item.id, item]));
    const doc =
      "<ZENRO>" +
      ops
        .map((op, k) => this.buildCommandBody(op.op, { ...(op.params ?? {}), id: items[k].id }))
        .join("") +
      "</ZENRO>";
    const started = now();
    const reply = await this._postSync(doc);
    const network = now() - started;
    for (const el of elementChildren(parseXml(reply).documentElement)) {
      const elementId = el.getAttribute("id");
      if (!elementId) {
        this.dispatchAsync(elementToObject(el));
        continue;
      }
      const item = byId.get(elementId);
      if (!item) continue;
      if (isStatusElement(el)) {
        const error = statusError(el);
        if (error !== null) item.error = error;
      } else {
        item.data.push(elementToObject(el));
      }
    }
    console.log(`[ZENRO] batch(${ops.length}) net=${Math.round(network)}ms len=${reply.length}`);
    ops.forEach((op, k) => {
      if (!op.dataCallback) return;
      for (const element of items[k].data) {
        try {
          op.dataCallback(element);
        } catch (err) {
          console.error("[ZENRO] batch data callback failed:", err);
        }
      }
    });
    return items;
  }

  // ---- session loss

  static isNotFoundHtml(text: string): boolean {
    return isNotFoundHtml(text);
  }

  /**
   * Runs the recovery unless a logout is under way: recovering would sign the
   * user in again while they sign out.
   */
  private async recover(reason: string): Promise<boolean> {
    if (this.intentionalLogout) return false;
    try {
      return await triggerSessionExpired(reason);
    } catch (err) {
      console.error("[ZENRO] session recovery threw:", err);
      return false;
    }
  }

  async handleAsyncSessionLost(reason: string): Promise<void> {
    if (this.sessionLost) return;
    console.warn("[ZENRO] session lost:", reason);
    stopAsyncPoll(this);
    if (/\/Session\/[^/]+\//.test(window.location.pathname)) {
      window.history.replaceState(window.history.state, "", "/");
    }
    const recovered = await this.recover(reason);
    if (recovered || this.intentionalLogout) return;
    this.consecutiveTerminalFailures += 1;
    if (this.consecutiveTerminalFailures >= MAX_CONSECUTIVE_TERMINAL_FAILURES) {
      this.escalateSessionUnrecoverable(
        `${this.consecutiveTerminalFailures} consecutive failed recoveries (${reason})`,
      );
    }
  }

  escalateSessionUnrecoverable(reason: string): void {
    if (this.sessionUnrecoverable) return;
    this.sessionUnrecoverable = true;
    this.sessionLost = true;
    console.error("[ZENRO] session unrecoverable:", reason);
    this.dropSession();
    removeResume(RESUME_URLID_KEY);
    stopAsyncPoll(this);
    window.dispatchEvent(
      new CustomEvent("norva-zenro-session-unrecoverable", {
        detail: { reason, at: Date.now() },
      }),
    );
    try {
      this.config.onDisconnect?.();
    } catch (err) {
      console.error("[ZENRO] onDisconnect threw:", err);
    }
  }

  // ---- the long poll and the hub, as the other modules reach them

  isAsyncPollStuck(limit?: number): boolean {
    return isAsyncPollStuck(this, limit);
  }

  kickAsyncPoll(): void {
    kickAsyncPoll(this);
  }

  restartAsyncPoll(): void {
    this.sessionLost = false;
    startAsyncPoll(this);
  }

  pullNotifyEvents(): Promise<void> {
    return handleNotifyPush(this);
  }

  // ---- session state changes of sign-in and sign-out

  openSession(session: ZENROSession, x2authMethods: X2AuthMethod[]): void {
    this.session = session;
    this.x2authMethods = x2authMethods;
  }

  finishSecondFactor(): void {
    if (this.session) this.session.x2authRequired = false;
    this.x2authMethods = [];
  }

  setHttpSessionId(id: string): void {
    this.httpSessionId = id;
  }

  resetForSessionStart(): void {
    this.consecutiveTerminalFailures = 0;
    this.sessionUnrecoverable = false;
    this.intentionalLogout = false;
    this.sessionLost = false;
    this.poll.networkFailures = 0;
    this.poll.ackSeq = 0;
    forgetNotifyHub(this.hub);
  }

  beginLogout(): void {
    this.intentionalLogout = true;
  }

  dropSession(): void {
    this.session = null;
  }

  resetAfterLogout(): void {
    this.skinSet = false;
    this.calendarHandleCounter = 0;
    this.requestId = 0;
    this.poll.ackSeq = 0;
    this.poll.networkFailures = 0;
    this.sessionLost = false;
  }

  // ---- login and session lifetime

  configureTransport(sessionId?: string): void {
    initTransport({ baseUrl: this.baseUrl, sessionId, timeout: this.timeout });
  }

  login(userName: string, password: string): Promise<ZENROSession> {
    return auth.login(this, userName, password);
  }

  getX2AuthMethods(): X2AuthMethod[] {
    return this.x2authMethods;
  }

  x2AuthStart(methodKey: string, index?: number): Promise<{ user?: true; background?: true }> {
    return auth.x2AuthStart(this, methodKey, index);
  }

  x2AuthComplete(code: string): Promise<void> {
    return auth.x2AuthComplete(this, code);
  }

  completeLogin(): Promise<void> {
    return auth.completeLogin(this);
  }

  totpGenerateSecret(): Promise<{ secret: string; qrBase64: string }> {
    return auth.totpGenerateSecret(this);
  }

  async totpSetSecret(secret: string, code: string): Promise<void> {
    await this.request("totpSetSecret", { secret, code });
  }

  async totpResetSecret(): Promise<void> {
    await this.request("totpResetSecret");
  }

  async totpGetStatus(): Promise<boolean> {
    const { data } = await this.request("totpGetStatus");
    return data[0]?.ready === "true";
  }

  resumeSession(): Promise<ZENROSession | null> {
    return auth.resumeSession(this);
  }

  logout(): Promise<void> {
    return auth.logout(this);
  }

  setSkinFromPrefs(_prefs: unknown): void {
    this.skinSet = true;
  }

  formRequestBody(spec: { xml?: RequestBodyNode; xmlList?: RequestBodyNode[] }): Element {
    return formRequestBody(spec);
  }
}

export function formRequestBody(spec: {
  xml?: RequestBodyNode;
  xmlList?: RequestBodyNode[];
}): Element {
  const doc = document.implementation.createDocument(null, "root", null);
  const root = doc.documentElement;
  const nodes = spec.xmlList ?? (spec.xml ? [spec.xml] : []);
  for (const node of nodes) {
    const el = doc.createElement(node.node);
    for (const [name, value] of Object.entries(node.atts ?? {})) el.setAttribute(name, value);
    if (node.body?.text !== undefined) el.textContent = node.body.text;
    root.appendChild(el);
  }
  return root;
}

export const ZENROClient = _ZENROClient;

let singleton: _ZENROClient | null = null;

export function initZENROClient(config: ZENROClientConfig): _ZENROClient {
  // The client replaced here would otherwise go on polling for its session.
  if (singleton) stopAsyncPoll(singleton);
  singleton = new _ZENROClient(config);
  attachSessionClient(singleton);
  return singleton;
}

export function getZENROClient(): _ZENROClient {
  if (!singleton) throw new Error("ZENRO client not initialized");
  return singleton;
}

/** The singleton or null, for modules that act only when a client exists. */
export function peekZENROClient(): _ZENROClient | null {
  return singleton;
}
