// Verbose protocol log, switched on per page or through localStorage. Lines
// never carry session ids, passwords or one-time secrets in the clear.

const DEBUG_KEY = "norva-debug-znro";
const PREFIX = "[norva-debug]";

let override: boolean | null = null;

function storedSwitch(): boolean {
  try {
    return localStorage.getItem(DEBUG_KEY) === "1";
  } catch {
    return false;
  }
}

export function isDebugEnabled(): boolean {
  return override ?? storedSwitch();
}

const SECRET_PATTERNS: ReadonlyArray<readonly [RegExp, string]> = [
  [/\/Session\/[^/?#"'\s]+/g, "/Session/***"],
  // The text of an element that carries a secret (the one-time-code QR picture) encodes it.
  [/(<[^\s>/]+\s[^>]*\bsecret="[^"]*"[^>]*>)[^<]+/gi, "$1***"],
  // The one-time-code secret as a preference, and base64 texts: secrets, QR
  // pictures of secrets and private-key files travel in them.
  [/(<(?:TOTP|base64)\b[^>]*>)[^<]+/g, "$1***"],
  [/\b(urlID|secret|password|oldPassword|newPassword|filePassword|code)="[^"]*"/gi, '$1="***"'],
  [/([?&](?:password|userName|PFXPassword)=)[^&#\s]*/gi, "$1***"],
  // A JSON member, also as the escaped body of a request sent through the server.
  [/((?:"|&quot;)password(?:"|&quot;)\s*:\s*(?:"|&quot;))(?:\\.|(?!"|&quot;)[^\\])*/gi, "$1***"],
];

/** Masks session ids and secrets in a text that is about to be logged. */
export function redactSecrets(text: string): string {
  let out = text;
  for (const [pattern, replacement] of SECRET_PATTERNS) out = out.replace(pattern, replacement);
  return out;
}

function redactValue(value: unknown): unknown {
  return typeof value === "string" ? redactSecrets(value) : value;
}

export function dlog(area: string, text: string, ...extra: unknown[]): void {
  if (!isDebugEnabled()) return;
  console.log(`${PREFIX} ${area} ${redactSecrets(text)}`, ...extra.map(redactValue));
}

export function draw(area: string, label: string, raw: string | null | undefined): void {
  if (!isDebugEnabled()) return;
  const length = raw == null ? 0 : raw.length;
  console.log(
    `${PREFIX} ${area} raw ${label} (${length}b)`,
    raw == null ? "<null>" : redactSecrets(raw),
  );
}

export interface DebugControl {
  on(): void;
  off(): void;
  test(): void;
  enabled(): boolean;
  key(): string;
}

export const debugControl: DebugControl = {
  on: () => {
    override = true;
  },
  off: () => {
    override = false;
  },
  test: () => dlog("debug", "test line"),
  enabled: isDebugEnabled,
  key: () => DEBUG_KEY,
};

declare global {
  interface Window {
    __norvaDebug?: DebugControl;
  }
}

if (typeof window !== "undefined") {
  window.__norvaDebug = debugControl;
  console.log(`${PREFIX} protocol log: __norvaDebug.on() or localStorage["${DEBUG_KEY}"]="1"`);
}
