// Opening a session (password, second factor, one-time-code setup), what
// starts once a session exists, resuming after a reload, and logout.

import { isShellApp, shellInvoke } from "./desktopBridge";
import { getErrorMessage } from "./errors";
import { clearBulkQueue } from "./requestGate";
import { clientServices } from "./services";
import type { X2AuthMethod, ZENROResult, ZENROSession } from "./sessionTypes";
import { getTransport, resetTransport } from "./transport";
import { escapeXml, parseXml, type ZENROElement } from "./xml";
import { startAsyncPoll, stopAsyncPoll, type PollClient } from "./asyncPoll";
import { notifyHttp, registerNotifyHub, unregisterNotifyHub, type HubClient } from "./notifyHub";
import {
  anotherTabOwns,
  armClosingBye,
  claimTab,
  clearTabLoggedIn,
  disarmClosingBye,
  getResume,
  isWebTab,
  purgeLegacySharedTokens,
  releaseTab,
  removeResume,
  setResume,
  RESUME_HTTP_SID_KEY,
  RESUME_URLID_KEY,
  RESUME_USERNAME_KEY,
  TAB_BYE_SENT_KEY,
} from "./resumeStore";

/**
 * What opening and ending a session need of the ZENRO client. The client
 * keeps the session state; these calls change it only through the methods
 * named here.
 */
export interface LoginClient extends PollClient, HubClient {
  readonly session: ZENROSession | null;
  readonly httpSessionId: string;
  configureTransport(sessionId?: string): void;
  request(
    op: string,
    params?: Record<string, unknown>,
    onData?: (element: ZENROElement) => void,
    signal?: AbortSignal,
  ): Promise<ZENROResult>;
  escalateSessionUnrecoverable(reason: string): void;
  /** A login reply arrived: the session, and the second-factor methods when one is due. */
  openSession(session: ZENROSession, x2authMethods: X2AuthMethod[]): void;
  /** The second factor was passed. */
  finishSecondFactor(): void;
  setHttpSessionId(id: string): void;
  /** Clears the loss flags and the poll and hub state for a session that starts. */
  resetForSessionStart(): void;
  /** Marks the logout; no recovery runs from here until the next session starts. */
  beginLogout(): void;
  dropSession(): void;
  /** Sets the counters and the poll state back to a new client's. */
  resetAfterLogout(): void;
}

const LOGIN_TIMEOUT_MS = 15000;
/** Each of logout's two bye requests gives up after this long. */
const LOGOUT_REQUEST_LIMIT_MS = 2000;
const REJECTED_CREDENTIAL_PHRASES = [
  "password incorrect",
  "authentication failed",
  "invalid credentials",
  "bad password",
  "login denied",
];

function firstElement(root: Document | Element, ...names: string[]): Element | null {
  for (const name of names) {
    const found = root.getElementsByTagName(name)[0];
    if (found) return found;
  }
  return null;
}

function childrenNamed(el: Element, name: string): Element[] {
  return Array.from(el.children).filter((c) => c.tagName === name);
}

export function readX2AuthMethods(doc: Document): X2AuthMethod[] {
  const container = firstElement(doc, "x2auth", "x2Auth");
  if (!container) return [];
  return childrenNamed(container, "subKey").map((entry) => {
    const method: X2AuthMethod = { key: entry.getAttribute("key") ?? "" };
    for (const field of childrenNamed(entry, "subKey")) {
      const name = field.getAttribute("key");
      const text = field.textContent?.trim() ?? "";
      if (name === "humanTag" || name === "humanName" || name === "icon") {
        method[name] = text;
      } else if (name === "address") {
        const values = Array.from(field.getElementsByTagName("subValue")).map(
          (v) => v.textContent?.trim() ?? "",
        );
        method.address = values.length === 1 ? values[0] : values;
      }
    }
    return method;
  });
}

async function fetchLoginReply(url: string): Promise<string> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, LOGIN_TIMEOUT_MS);
  try {
    // The password travels in the query: never cache the answer, never log the URL.
    const response = await fetch(url, {
      method: "GET",
      cache: "no-store",
      signal: controller.signal,
    });
    return await response.text();
  } catch (err) {
    if (timedOut) throw new Error("Connection timed out — check server address", { cause: err });
    if (!isShellApp()) throw err;
    console.warn("[ZENRO] login request failed, retrying through the native proxy");
    return shellInvoke<string>("proxy_fetch", {
      url,
      method: "GET",
      body: null,
      contentType: null,
      cookie: null,
    });
  } finally {
    clearTimeout(timer);
  }
}

function armTabSession(client: LoginClient, urlID: string): void {
  if (!isWebTab()) return;
  claimTab(urlID);
  armClosingBye(() =>
    client.session
      ? {
          baseUrl: client.getBaseUrl(),
          urlID: client.session.urlID,
          httpSessionId: client.httpSessionId,
        }
      : null,
  );
}

export async function login(
  client: LoginClient,
  userName: string,
  password: string,
): Promise<ZENROSession> {
  client.configureTransport();
  const query = new URLSearchParams([
    ["errorAsXML", "1"],
    ["userName", userName],
    ["password", password],
    ["version", "6.1"],
    ["x2auth", "1"],
    ["canUpdatePwd", "1"],
    ["clientName", "Norva"],
  ]);
  const reply = await fetchLoginReply(`${client.getBaseUrl()}/ZENROLogin/?${query.toString()}`);
  const doc = parseXml(reply);

  const failure = Array.from(doc.getElementsByTagName("response")).find((r) =>
    r.hasAttribute("errorText"),
  );
  if (failure) {
    const text = failure.getAttribute("errorText") || "Login failed";
    const lower = text.toLowerCase();
    if (
      failure.getAttribute("errorNum") === "504" ||
      REJECTED_CREDENTIAL_PHRASES.some((p) => lower.includes(p))
    ) {
      client.escalateSessionUnrecoverable("Login rejected: " + text);
    }
    throw new Error(text);
  }
  const sessionEl = firstElement(doc, "session");
  if (!sessionEl) throw new Error("No session in response");

  const x2authRequired = sessionEl.getAttribute("x2auth") === "1";
  const session: ZENROSession = {
    urlID: sessionEl.getAttribute("urlID") ?? "",
    userName: sessionEl.getAttribute("userName") ?? "",
    x2authRequired,
    changePasswordRequired: sessionEl.getAttribute("changePassword") === "1",
  };
  const realName = sessionEl.getAttribute("realName");
  if (realName !== null) session.realName = realName;
  client.openSession(session, x2authRequired ? readX2AuthMethods(doc) : []);

  setResumeUser(userName);
  purgeLegacySharedTokens();
  setResume(RESUME_URLID_KEY, session.urlID);
  armTabSession(client, session.urlID);

  if (!x2authRequired && password) {
    bootstrapHttpSession(client, userName, password).catch((err) => {
      console.warn(
        "[ZENRO] HTTP session bootstrap failed — Mailing Lists admin will be unavailable:",
        getErrorMessage(err, String(err)),
      );
    });
  }
  client.configureTransport(session.urlID);
  if (!x2authRequired) await postLoginInit(client);
  return session;
}

function setResumeUser(userName: string): void {
  try {
    localStorage.setItem(RESUME_USERNAME_KEY, userName);
  } catch {
    // no storage: the resume will come back without a user name
  }
}

async function postSecondFactor(client: LoginClient, element: string): Promise<Document> {
  const response = await getTransport().request({
    method: "POST",
    path: `/Session/${client.getSessionId()}/sync`,
    body: `<ZENRO>${element}</ZENRO>`,
    contentType: "text/xml",
  });
  // An error page can be well-formed XML without an errorText.
  if (!response.ok) throw new Error("HTTP " + response.status);
  return parseXml(await response.text());
}

function responseError(doc: Document, fallback: string): string | null {
  const failure = Array.from(doc.getElementsByTagName("response")).find((r) =>
    r.hasAttribute("errorText"),
  );
  return failure ? failure.getAttribute("errorText") || fallback : null;
}

export async function x2AuthStart(
  client: LoginClient,
  methodKey: string,
  index?: number,
): Promise<{ user?: true; background?: true }> {
  let open = `<x2AuthStart id="req_${client.nextRequestId()}"`;
  if (index !== undefined) open += ` index="${index}"`;
  const doc = await postSecondFactor(client, `${open}>${escapeXml(methodKey)}</x2AuthStart>`);
  const error = responseError(doc, "x2auth failed");
  if (error !== null) throw new Error(error);
  for (const name of ["x2auth", "x2Auth", "x2AuthStart", "x2authStart"]) {
    for (const el of Array.from(doc.getElementsByTagName(name))) {
      if (el.getAttribute("user") === "1") return { user: true };
      if (el.getAttribute("background") === "1") return { background: true };
    }
  }
  return { user: true };
}

export async function x2AuthComplete(client: LoginClient, code: string): Promise<void> {
  const id = `req_${client.nextRequestId()}`;
  const element = code
    ? `<x2AuthComplete id="${id}">${escapeXml(code)}</x2AuthComplete>`
    : `<x2AuthComplete id="${id}"/>`;
  const doc = await postSecondFactor(client, element);
  const error = responseError(doc, "x2auth verification failed");
  if (error !== null) throw new Error(error);
}

export async function completeLogin(client: LoginClient): Promise<void> {
  client.finishSecondFactor();
  await postLoginInit(client);
}

export async function totpGenerateSecret(
  client: LoginClient,
): Promise<{ secret: string; qrBase64: string }> {
  const { data } = await client.request("totpGenerateSecret");
  const first = data[0];
  if (!first) throw new Error("No TOTP secret in response");
  return { secret: String(first.secret ?? ""), qrBase64: first._text ?? "" };
}

async function bootstrapHttpSession(
  client: LoginClient,
  userName: string,
  password: string,
): Promise<void> {
  let sid: string;
  if (isShellApp()) {
    sid = await shellInvoke<string>("ovk_http_login_sid", {
      baseUrl: client.getBaseUrl(),
      username: userName,
      password,
    });
  } else {
    const response = await fetch(client.getBaseUrl() + "/", {
      method: "POST",
      credentials: "omit",
      cache: "no-store",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ userName, Password: password, SessionSkin: "Basic" }).toString(),
    });
    const match = /\/Session\/([^/?#]*)/.exec(response.url);
    if (!match) {
      throw new Error(`HTTP-session bootstrap: no /Session/ID/ in redirect (${response.url})`);
    }
    sid = match[1];
  }
  if (!sid) throw new Error("HTTP-session bootstrap: got empty SID");
  client.setHttpSessionId(sid);
  setResume(RESUME_HTTP_SID_KEY, sid);
  console.log("[ZENRO] HTTP session opened");
}

async function pinOfflineUser(userName: string): Promise<void> {
  if (!isShellApp()) return;
  try {
    await shellInvoke("offline_set_current_user", { username: userName });
    try {
      clientServices().markUserPinned();
    } catch {
      // the offline mode learns it at its next start
    }
    shellInvoke<Record<string, unknown>>("offline_bodies_reconcile_imap")
      .then((result) => {
        const removed = Object.values(result ?? {}).some((v) => typeof v === "number" && v > 0);
        if (removed) console.log("[ZENRO] offline reconcile removed stale entries:", result);
      })
      .catch((err) =>
        console.warn("[ZENRO] offline reconcile failed:", getErrorMessage(err, String(err))),
      );
  } catch (err) {
    console.warn("[ZENRO] could not select the offline user:", getErrorMessage(err, String(err)));
  }
}

export async function postLoginInit(client: LoginClient): Promise<void> {
  const services = clientServices();
  services.bootTrace("postLoginInit entered");
  client.resetForSessionStart();
  const session = client.session;
  if (!session) return;

  await pinOfflineUser(session.userName);

  services
    .initSitecoatCache(session.userName)
    .catch((err) => console.warn("[ZENRO] cache init failed:", getErrorMessage(err, String(err))));
  services
    .loadMailMirror()
    .catch((err) =>
      console.warn("[ZENRO] mail mirror load failed:", getErrorMessage(err, String(err))),
    );

  const hubCall = (path: string, body: Record<string, unknown>) => notifyHttp(client, path, body);
  if (await registerNotifyHub(client, session.userName, session.urlID)) {
    try {
      await services.requestMailSync(hubCall, session.userName, session.urlID, "INBOX");
    } catch (err) {
      console.warn("[ZENRO] mail sync request failed:", getErrorMessage(err, String(err)));
    }
  }

  services.initFilesIndex().catch(() => undefined);
  try {
    services.initFilesSync({
      notifyHttp: hubCall,
      account: session.userName,
      sessionId: session.urlID,
    });
    await services.requestSyncForFolder("/");
  } catch (err) {
    console.warn("[ZENRO] files sync start failed:", getErrorMessage(err, String(err)));
  }

  services.bootTrace("postLoginInit complete");
  startAsyncPoll(client);
}

async function resumeNoop(baseUrl: string, urlID: string): Promise<boolean> {
  const response = await fetch(`${baseUrl}/Session/${urlID}/sync`, {
    method: "POST",
    headers: { "Content-Type": "text/xml" },
    body: '<ZENRO><noop id="resume_test"/></ZENRO>',
  });
  if (!response.ok) return false;
  const text = await response.text();
  return !text.includes("errorText") && !text.includes("<bye");
}

function dropResumeKeys(): void {
  removeResume(RESUME_URLID_KEY);
  removeResume(RESUME_HTTP_SID_KEY);
}

export async function resumeSession(client: LoginClient): Promise<ZENROSession | null> {
  try {
    purgeLegacySharedTokens();
    const urlID = getResume(RESUME_URLID_KEY);
    if (!urlID) return null;
    if (sessionStorage.getItem(TAB_BYE_SENT_KEY) === urlID) {
      dropResumeKeys();
      return null;
    }
    if (await anotherTabOwns(urlID)) {
      dropResumeKeys();
      clearTabLoggedIn();
      sessionStorage.removeItem("norva-wopi-u");
      sessionStorage.removeItem("norva-wopi-p");
      return null;
    }
    client.configureTransport(urlID);
    if (!(await resumeNoop(client.getBaseUrl(), urlID))) return null;

    let userName = "";
    try {
      userName = localStorage.getItem(RESUME_USERNAME_KEY) ?? "";
    } catch {
      // resume without a user name
    }
    const session: ZENROSession = {
      urlID,
      userName,
      x2authRequired: false,
      changePasswordRequired: false,
    };
    client.openSession(session, []);
    client.setHttpSessionId(getResume(RESUME_HTTP_SID_KEY) ?? "");
    await postLoginInit(client);
    armTabSession(client, urlID);
    return session;
  } catch (err) {
    console.warn("[ZENRO] resume failed:", getErrorMessage(err, String(err)));
    return null;
  }
}

/** Runs `send` with an abort signal that fires after `limitMs`. */
async function withinLimit(limitMs: number, send: (signal: AbortSignal) => Promise<unknown>) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), limitMs);
  try {
    await send(controller.signal);
  } finally {
    clearTimeout(timer);
  }
}

export async function logout(client: LoginClient): Promise<void> {
  client.beginLogout();
  stopAsyncPoll(client);
  clearBulkQueue();
  unregisterNotifyHub(client);

  const session = client.session;
  if (session) {
    // A server that holds its answers must not keep the user signed in.
    try {
      await withinLimit(LOGOUT_REQUEST_LIMIT_MS, (signal) =>
        client.request("bye", {}, undefined, signal),
      );
    } catch {
      // the server may already have dropped the session
    }
    try {
      await withinLimit(LOGOUT_REQUEST_LIMIT_MS, (signal) =>
        fetch(`${client.getBaseUrl()}/Session/${session.urlID}/sync`, {
          method: "POST",
          headers: { "Content-Type": "text/xml" },
          body: '<ZENRO><bye id="logout"/></ZENRO>',
          signal,
        }),
      );
    } catch {
      // nothing more to do for a server we cannot reach
    }
    client.dropSession();
  }
  if (client.httpSessionId) {
    fetch(`${client.getBaseUrl()}/Session/${client.httpSessionId}/Bye.vusk`, {
      credentials: "omit",
    }).catch(() => undefined);
    client.setHttpSessionId("");
  }

  try {
    localStorage.removeItem(RESUME_USERNAME_KEY);
  } catch {
    // nothing stored
  }
  removeResume(RESUME_URLID_KEY);
  removeResume(RESUME_HTTP_SID_KEY);
  disarmClosingBye();
  releaseTab();

  if (isShellApp()) {
    await shellInvoke("offline_clear_current_user").catch(() => undefined);
  }
  document.cookie = "OvkrootWebUser=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/";

  client.resetAfterLogout();
  resetTransport();
}
