// The plain-browser road to external accounts: a local REST service on the
// user's machine, when one runs. The desktop program never uses it.
import { getErrorMessage } from "../../core/errors";

export const IMAP_SERVICE_BASE = "http://127.0.0.1:9100";
const PROBE_TIMEOUT_MS = 2000;

/** "/api/v1/accounts/<id>" with the id encoded as a path segment. */
export function accountPath(accountId: string): string {
  return `/api/v1/accounts/${encodeURIComponent(accountId)}`;
}

/** "/api/v1/accounts/<id>/mailboxes/<mailbox>" with both encoded as path segments. */
export function mailboxPath(accountId: string, mailbox: string): string {
  return `${accountPath(accountId)}/mailboxes/${encodeURIComponent(mailbox)}`;
}

/**
 * Sends one JSON request to the service. An empty answer is nothing; a failing
 * status rejects with the answer's `error` text, else the status text.
 */
export async function restRequest<T>(
  method: "GET" | "POST" | "PUT" | "DELETE",
  path: string,
  body?: unknown,
  signal?: AbortSignal,
): Promise<T> {
  const response = await fetch(IMAP_SERVICE_BASE + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const text = await response.text();
  if (!response.ok) throw new Error(errorText(text) ?? response.statusText);
  return (text === "" ? undefined : JSON.parse(text)) as T;
}

function errorText(body: string): string | undefined {
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === "object" && "error" in parsed && parsed.error) {
      return getErrorMessage(parsed.error, String(parsed.error));
    }
  } catch {
    // Not JSON: the status text says it.
  }
  return undefined;
}

/** Whether the service answers at all within two seconds. */
export async function serviceAnswers(): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    await fetch(IMAP_SERVICE_BASE + "/api/v1/accounts", { signal: controller.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
