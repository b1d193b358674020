// The server's own IMAPS port as a road for cross moves to the server: the
// signed-in user's stored login, remembered verdicts of earlier probes (kept
// for 7 days) and the hosts found unreachable while the page lives.
import { peekZENROClient } from "../../core/client";
import { getStoredCredentials } from "../../core/credentials";
import { imapApi } from "../imap";

export const OVK_IMAPS_PORT = 993;
const VERDICT_KEY = "norva.ovkImapsVerdict.v1";
const VERDICT_LIFE_MS = 7 * 24 * 3600 * 1000;

type Verdict = { verdict: "ok" | "bad"; ts: number };

const unreachable = new Set<string>();
const hostKey = (host: string) => `${host}:${OVK_IMAPS_PORT}`;

export const isUnreachable = (host: string) => unreachable.has(hostKey(host));
export const markUnreachable = (host: string) => unreachable.add(hostKey(host));

function readVerdicts(): Record<string, Verdict> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(VERDICT_KEY) ?? "{}");
    return parsed && typeof parsed === "object" ? (parsed as Record<string, Verdict>) : {};
  } catch {
    return {};
  }
}

function freshVerdict(host: string): Verdict["verdict"] | null {
  const entry = readVerdicts()[host];
  if (!entry || typeof entry.ts !== "number" || Date.now() - entry.ts > VERDICT_LIFE_MS)
    return null;
  return entry.verdict === "ok" || entry.verdict === "bad" ? entry.verdict : null;
}

function storeVerdict(host: string, verdict: Verdict["verdict"]): void {
  try {
    localStorage.setItem(
      VERDICT_KEY,
      JSON.stringify({ ...readVerdicts(), [host]: { verdict, ts: Date.now() } }),
    );
  } catch (err) {
    console.warn("[move] IMAPS verdict not stored:", err);
  }
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return address.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/[/:].*$/, "");
  }
}

/** The server's host with the signed-in user's stored login, or null without a full login. */
export function resolveOvkImapHost(): { host: string; username: string; password: string } | null {
  const stored = getStoredCredentials();
  if (!stored?.username || !stored.password) return null;
  const base = peekZENROClient()?.getBaseUrl() ?? "";
  const host = (base && hostOf(base)) || hostOf(stored.server);
  return host ? { host, username: stored.username, password: stored.password } : null;
}

/** Before a move to the server: decides from the verdict, or a probe, whether IMAPS is worth trying. */
export async function prepareOvkTransport(): Promise<void> {
  const login = resolveOvkImapHost();
  if (!login || isUnreachable(login.host)) return;
  const verdict = freshVerdict(login.host);
  if (verdict === "bad") markUnreachable(login.host);
  if (verdict !== null) return;
  try {
    if (await imapApi.probeImaps(login.host, OVK_IMAPS_PORT, login.username, login.password)) {
      storeVerdict(login.host, "ok");
    } else {
      markUnreachable(login.host);
      storeVerdict(login.host, "bad");
      console.log(`[move] ${login.host} offers no IMAPS login; this move rebuilds over ZENRO`);
    }
  } catch (err) {
    console.warn("[move] IMAPS probe failed:", err);
  }
}
