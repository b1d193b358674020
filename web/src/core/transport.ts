// HTTP transports of the ZENRO client: the page's own fetch in a browser tab,
// and inside the window shell a direct fetch that falls back for good to the
// native proxy commands after a TLS or network failure.

import { base64ToBytes } from "./base64";
import { isShellApp, shellInvoke } from "./desktopBridge";
import { getErrorMessage } from "./errors";

export interface TransportRequest {
  method: "GET" | "POST";
  path: string;
  body?: string;
  contentType?: string;
  signal?: AbortSignal;
}

export interface TransportReply {
  ok: boolean;
  status: number;
  text(): Promise<string>;
  bytes(): Promise<Uint8Array>;
}

export interface TransportConfig {
  baseUrl: string;
  sessionId?: string;
  timeout?: number;
}

export interface ProxyStatusResult {
  status: number;
  body: string;
}

/** An HTTP failure of the long poll, with the status it carried. */
export class HttpStatusError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

const NETWORK_ERROR_MARKERS = [
  "failed to fetch",
  "networkerror",
  "ssl",
  "certificate",
  "cert",
  "tls",
  "net::err_cert",
  // WebKitGTK reports every failed fetch this way.
  "load failed",
];

export function isTlsOrNetworkError(err: unknown): boolean {
  const message = (err instanceof Error ? err.message : String(err)).toLowerCase();
  return NETWORK_ERROR_MARKERS.some((marker) => message.includes(marker));
}

export function fireNetworkError(message: string): void {
  window.dispatchEvent(new CustomEvent("norva-zenro-network-error", { detail: { message } }));
}

function wrapFetchResponse(response: Response): TransportReply {
  return {
    ok: response.ok,
    status: response.status,
    text: () => response.text(),
    bytes: async () => new Uint8Array(await response.arrayBuffer()),
  };
}

/** The abort reason of a request that ran out of time. */
export class RequestTimeoutError extends Error {
  constructor(readonly timeoutMs: number) {
    super(`Request timed out after ${timeoutMs} ms`);
  }
}

/**
 * Runs `send` with a signal that aborts when the caller's signal does or when
 * `timeoutMs` (0: never) has passed; a request that ran out of time fails with
 * a RequestTimeoutError. `send` that cannot be aborted is abandoned instead.
 */
async function withTimeout<T>(
  timeoutMs: number,
  callerSignal: AbortSignal | undefined,
  send: (signal: AbortSignal) => Promise<T>,
): Promise<T> {
  const controller = new AbortController();
  const abort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) abort();
  callerSignal?.addEventListener("abort", abort);
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (timeoutMs > 0) {
    timer = setTimeout(() => controller.abort(new RequestTimeoutError(timeoutMs)), timeoutMs);
  }
  const aborted = new Promise<never>((_, reject) => {
    const fail = () => reject(controller.signal.reason as Error);
    if (controller.signal.aborted) fail();
    else controller.signal.addEventListener("abort", fail);
  });
  try {
    return await Promise.race([send(controller.signal), aborted]);
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener("abort", abort);
  }
}

abstract class BaseTransport {
  protected baseUrl = "";
  protected sessionId = "";
  protected timeout = 0;

  configure(config: TransportConfig): void {
    this.baseUrl = config.baseUrl.replace(/\/$/, "");
    this.sessionId = config.sessionId ?? "";
    this.timeout = config.timeout ?? 0;
  }

  isConfigured(): boolean {
    return this.baseUrl !== "";
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  getSessionId(): string {
    return this.sessionId;
  }

  buildUrl(path: string): string {
    if (path.startsWith("http://") || path.startsWith("https://")) return path;
    return this.baseUrl + (path.startsWith("/") ? path : "/" + path);
  }

  getDownloadUrl(path: string): string {
    return this.buildUrl(path);
  }

  abstract request(req: TransportRequest): Promise<TransportReply>;
  abstract getBytes(path: string): Promise<Uint8Array>;

  protected directFetch(req: TransportRequest): Promise<TransportReply> {
    return withTimeout(this.timeout, req.signal, async (signal) => {
      const init: RequestInit = { method: req.method, signal };
      if (req.body !== undefined) {
        init.body = req.body;
        init.headers = { "Content-Type": req.contentType ?? "text/xml" };
      }
      return wrapFetchResponse(await fetch(this.buildUrl(req.path), init));
    });
  }

  async postXML(xml: string): Promise<string> {
    if (!this.sessionId) throw new Error("Session not configured");
    const reply = await this.request({
      method: "POST",
      path: `/Session/${this.sessionId}/sync`,
      body: xml,
      contentType: "text/xml",
    });
    return reply.text();
  }

  async get(path: string, signal?: AbortSignal): Promise<string> {
    return (await this.request({ method: "GET", path, signal })).text();
  }
}

export class WebTransport extends BaseTransport {
  request(req: TransportRequest): Promise<TransportReply> {
    return this.directFetch(req);
  }

  async getBytes(path: string): Promise<Uint8Array> {
    return (await this.directFetch({ method: "GET", path })).bytes();
  }
}

export class ShellTransport extends BaseTransport {
  private cookie = "";
  private useProxy = false;

  setCookie(cookie: string): void {
    this.cookie = cookie;
  }

  setProxyMode(on: boolean): void {
    this.useProxy = on;
  }

  isUsingProxy(): boolean {
    return this.useProxy;
  }

  async request(req: TransportRequest): Promise<TransportReply> {
    if (this.useProxy) return this.proxyRequest(req);
    try {
      return await this.directFetch(req);
    } catch (err) {
      if (!isTlsOrNetworkError(err)) throw err;
      console.warn(
        "[Transport] direct request failed, using the native proxy from now on:",
        getErrorMessage(err, ""),
      );
      this.useProxy = true;
      try {
        return await this.proxyFetchStatus(req);
      } catch (proxyErr) {
        fireNetworkError(getErrorMessage(proxyErr, "TLS/network error (transport+proxy)"));
        throw proxyErr;
      }
    }
  }

  private async proxyRequest(req: TransportRequest): Promise<TransportReply> {
    try {
      return await this.proxyFetchStatus(req);
    } catch (err) {
      fireNetworkError(getErrorMessage(err, "proxy fetch failed"));
      throw err;
    }
  }

  private async proxyFetchStatus(req: TransportRequest): Promise<TransportReply> {
    // The IPC call cannot be cancelled; past the time limit its answer is dropped.
    const result = await withTimeout(this.timeout, req.signal, () =>
      shellInvoke<ProxyStatusResult>("proxy_fetch_status", {
        url: this.buildUrl(req.path),
        method: req.method,
        body: req.body || null,
        contentType: req.body ? (req.contentType ?? "text/xml") : req.contentType || null,
        cookie: this.cookie || null,
      }),
    );
    const body = result.body ?? "";
    return {
      ok: result.status >= 200 && result.status < 300,
      status: result.status,
      text: async () => body,
      bytes: async () => new TextEncoder().encode(body),
    };
  }

  async getBytes(path: string): Promise<Uint8Array> {
    if (!this.useProxy) {
      try {
        return await (await this.directFetch({ method: "GET", path })).bytes();
      } catch (err) {
        if (!isTlsOrNetworkError(err)) throw err;
        this.useProxy = true;
      }
    }
    const args: Record<string, unknown> = { url: this.buildUrl(path) };
    if (this.cookie) args.cookie = this.cookie;
    return base64ToBytes(await shellInvoke<string>("proxy_fetch_base64", args));
  }

  async pollAsync(ackSeq: number, maxWait = 20): Promise<string> {
    if (!this.sessionId) throw new Error("Session not configured");
    const url = `${this.baseUrl}/Session/${this.sessionId}/?ackSeq=${ackSeq}&maxWait=${maxWait}&random=${Date.now()}`;
    const result = await shellInvoke<ProxyStatusResult>("proxy_fetch_status", {
      url,
      method: "GET",
      body: null,
      contentType: null,
      cookie: this.cookie || null,
    });
    if (result.status === 404 || result.status === 550) {
      throw new HttpStatusError(
        `Session expired (async poll HTTP ${result.status})`,
        result.status,
      );
    }
    if (result.status < 200 || result.status >= 300) {
      throw new HttpStatusError(`HTTP ${result.status}`, result.status);
    }
    return result.body ?? "";
  }
}

export type Transport = WebTransport | ShellTransport;

let transport: Transport | null = null;

export function getTransport(): Transport {
  transport ??= isShellApp() ? new ShellTransport() : new WebTransport();
  return transport;
}

export function initTransport(config: TransportConfig): Transport {
  const t = getTransport();
  t.configure(config);
  return t;
}

export function getShellTransport(): ShellTransport | null {
  return transport instanceof ShellTransport ? transport : null;
}

export function resetTransport(): void {
  transport = null;
}
