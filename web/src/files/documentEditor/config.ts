// The document editor's configuration, the bridge credentials and token, and
// the editor's log line. Credentials live in memory only and are never logged.
import { ref } from "vue";
import { getErrorMessage } from "../../core/errors";
import { httpCall } from "../../core/httpCall";
import { getPrefs } from "../../core/prefs";
import { canOpenInCollaboraByExtension } from "../fileTypes";

export const DISCOVERY_HASH = "dist";
export const SAVE_TIMEOUT_MS = 15_000;

interface Credentials {
  username: string;
  password: string;
}

export const config = {
  collaboraUrl: "",
  useGateway: false,
  bridgeUrl: "",
  discoveryHash: DISCOVERY_HASH,
  saveTimeout: SAVE_TIMEOUT_MS,
};

export const isAvailable = ref(false);
let initialising = false;
let pending: Credentials | null = null;
let session: Credentials | null = null;
let bridgeToken = "";
const enabledHooks: Array<() => void> = [];

export function log(text: string, level = "INFO", sessionId?: string): void {
  const tag = sessionId ? ` [${sessionId.slice(0, 8)}]` : "";
  const line = `[Collabora]${tag} [${level}] ${text}`;
  if (level === "ERROR") console.error(line);
  else if (level === "WARN") console.warn(line);
  else console.log(line);
}

export function setWopiCredentials(username: string, password: string): void {
  pending = { username, password };
  session = { username, password };
}

/** The bridge address and its token, when registered. */
export function wopiRegistration(): { bridgeUrl: string; token: string } | null {
  return bridgeToken ? { bridgeUrl: config.bridgeUrl, token: bridgeToken } : null;
}

/** Forgets the token and both credential pairs. */
export function clearWopiRegistration(): void {
  bridgeToken = "";
  pending = null;
  session = null;
}

/** Runs once editing becomes available (the style sheet, the tabs bar). */
export function onCollaboraEnabled(hook: () => void): void {
  enabledHooks.push(hook);
}

export function isCollaboraEnabled(): boolean {
  return isAvailable.value && config.collaboraUrl !== "";
}

export function canOpenInCollabora(fileName: string): boolean {
  return config.collaboraUrl !== "" && canOpenInCollaboraByExtension(fileName);
}

const TRUE_TEXTS = new Set(["yes", "1", "true", "on"]);

function disable(text: string, level = "INFO"): void {
  log(text, level);
  isAvailable.value = false;
  initialising = false;
}

export async function initCollabora(): Promise<void> {
  if (initialising) return;
  initialising = true;
  const prefs = getPrefs();
  const text = (name: string) => String(prefs[name] ?? "").trim();
  config.collaboraUrl = text("CollaboraUrl");
  config.useGateway = TRUE_TEXTS.has(text("WopiGatewayEnabled").toLowerCase());
  config.bridgeUrl = "";
  if (!config.collaboraUrl) return disable("No CollaboraUrl configured, Collabora disabled");
  if (!config.useGateway) {
    const bridge = text("WopiBridgeUrl").replace(/\/+$/, "");
    if (!bridge)
      return disable("No WopiBridgeUrl configured and gateway disabled, Collabora disabled");
    if (!/^https:\/\//i.test(bridge))
      return disable("WopiBridgeUrl is not https, Collabora disabled", "ERROR");
    config.bridgeUrl = bridge;
    if (pending) {
      try {
        await register(pending);
        pending = null;
      } catch (err) {
        return disable(`Bridge registration failed: ${getErrorMessage(err)}`, "ERROR");
      }
    }
  }
  config.discoveryHash = DISCOVERY_HASH;
  isAvailable.value = true;
  log(config.useGateway ? "Enabled in gateway mode" : "Enabled in bridge mode");
  for (const hook of enabledHooks) hook();
}

async function register(credentials: Credentials | null): Promise<void> {
  if (!credentials) throw new Error("No credentials available");
  const answer = await httpCall(config.bridgeUrl + "/register", {
    method: "POST",
    body: JSON.stringify({ username: credentials.username, password: credentials.password }),
    contentType: "application",
    contentSubtype: "json",
    timeout: 1,
  });
  if (answer.responseCode !== 200)
    throw new Error(`HTTP ${answer.responseCode}: ${String(answer.body ?? "")}`);
  let token: unknown;
  try {
    token = (JSON.parse(String(answer.body ?? "")) as { token?: unknown }).token;
  } catch {
    token = undefined;
  }
  if (typeof token !== "string" || !token) throw new Error("No token in response");
  bridgeToken = token;
}

async function tokenIsValid(token: string): Promise<boolean> {
  try {
    const answer = await httpCall(
      `${config.bridgeUrl}/validate?token=${encodeURIComponent(token)}`,
      { method: "GET", timeout: 1 },
    );
    return answer.responseCode === 200;
  } catch {
    return false;
  }
}

/** Makes sure the bridge knows a token of ours (bridge mode only); returns it. */
export async function ensureWopiToken(): Promise<string> {
  if (config.useGateway) return "";
  if (bridgeToken) {
    if (await tokenIsValid(bridgeToken)) return bridgeToken;
    if (!session) {
      bridgeToken = "";
      log("WOPI token invalid and no session credentials cached — user must re-login", "ERROR");
      throw new Error("No credentials available");
    }
    await register(session);
    log("Silently re-registered WOPI token after bridge invalidation");
    return bridgeToken;
  }
  await register(pending ?? session);
  pending = null;
  return bridgeToken;
}

/** Forgets the configuration so that a new sign-in reads it again. */
export function resetCollaboraConfig(): void {
  isAvailable.value = false;
  initialising = false;
  config.collaboraUrl = "";
  config.bridgeUrl = "";
  config.useGateway = false;
}
