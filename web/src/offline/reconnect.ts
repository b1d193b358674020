// After an offline start: asks the server now and then whether it answers
// again and signs in with the stored credentials as soon as it does.
import { shellInvoke } from "../core/desktopBridge";
import { getErrorMessage } from "../core/errors";
import type { StoredCredentials } from "../core/services";
import { offlineMode } from "./gate";

const FIRST_TICK_MS = 5_000;
const BUSY_RECHECK_MS = 1_000;
const NO_CREDENTIALS_MS = 60_000;
const UNREACHABLE_MS = 15_000;
const LOGIN_DEADLINE_MS = 30_000;
const BACKOFF_MS = [15_000, 30_000, 60_000, 120_000, 300_000];

export interface ReconnectDeps {
  credentials: () => StoredCredentials | null;
  login: (server: string, username: string, password: string) => Promise<boolean>;
  /** Whether a sign-in (the user's own, say) is running now. */
  loginRunning: () => boolean;
}

/** The wait before the next tick after `failures` failed logins. */
export const reconnectDelay = (failures: number): number =>
  BACKOFF_MS[Math.min(Math.max(failures - 1, 0), BACKOFF_MS.length - 1)];

/** A sign-in error that no retry will cure. */
export function isCredentialRejection(message: string): boolean {
  return /401|403|authenticat|invalid.*(password|user)/i.test(message);
}

export const withTrailingSlash = (server: string): string =>
  server.endsWith("/") ? server : server + "/";

/** The status a GET of the server's root answers; null when it does not answer. */
export async function probeStatus(server: string, deadlineMs?: number): Promise<number | null> {
  const request = shellInvoke<{ status: number }>("proxy_fetch_status", {
    url: withTrailingSlash(server),
    method: "GET",
    body: null,
  }).then(
    (reply) => reply.status,
    () => null,
  );
  if (deadlineMs === undefined) return request;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<null>(
    (resolve) => (timer = setTimeout(() => resolve(null), deadlineMs)),
  );
  try {
    return await Promise.race([request, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

type LoginOutcome = "ok" | "failed" | "rejected";

async function attemptLogin(deps: ReconnectDeps, creds: StoredCredentials): Promise<LoginOutcome> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<false>(
    (resolve) => (timer = setTimeout(() => resolve(false), LOGIN_DEADLINE_MS)),
  );
  try {
    const ok = await Promise.race([
      deps.login(creds.server, creds.username, creds.password),
      deadline,
    ]);
    return ok ? "ok" : "failed";
  } catch (err) {
    return isCredentialRejection(getErrorMessage(err, String(err))) ? "rejected" : "failed";
  } finally {
    clearTimeout(timer);
  }
}

let installed = false;

/** Starts the probe; once per page. */
export function installReconnectProbe(deps: ReconnectDeps): void {
  if (installed) return;
  installed = true;
  let failures = 0;
  let done = false;

  const schedule = (ms: number) => setTimeout(() => void tick(), ms);

  async function tick(): Promise<void> {
    if (done) return;
    if (deps.loginRunning()) {
      schedule(BUSY_RECHECK_MS);
      return;
    }
    const creds = deps.credentials();
    if (!creds?.server || !creds.username || !creds.password) {
      schedule(NO_CREDENTIALS_MS);
      return;
    }
    const status = await probeStatus(creds.server);
    if (status === null || status < 200 || status > 499) {
      schedule(UNREACHABLE_MS);
      return;
    }
    const outcome = await attemptLogin(deps, creds);
    if (outcome === "ok") {
      done = true;
      failures = 0;
      offlineMode.value = false;
      console.info("[offline] reconnect: signed in, leaving offline mode");
      return;
    }
    if (outcome === "rejected") {
      done = true;
      console.warn(
        "[offline] reconnect: credentials rejected — giving up. User must relogin manually.",
      );
      return;
    }
    failures += 1;
    schedule(reconnectDelay(failures));
  }

  schedule(FIRST_TICK_MS);
}
