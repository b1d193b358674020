// One download of a server session URL as base64: through the native host in
// the desktop program, else a fetch with the session's cookies.
import { bytesToBase64 } from "../../core/base64";
import { peekZENROClient } from "../../core/client";
import { hasNativeBridge, invoke } from "../../core/native";

export async function downloadBase64(url: string): Promise<string> {
  if (hasNativeBridge()) return invoke<string>("download_file_base64", { url });
  const response = await fetch(url, { credentials: "include" });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return bytesToBase64(new Uint8Array(await response.arrayBuffer()));
}

/** The server base URL and session id, or null without a signed-in client. */
export function serverSession(): { base: string; sessionId: string } | null {
  const client = peekZENROClient();
  const base = client?.getBaseUrl() ?? "";
  const sessionId = client?.getSessionId() ?? "";
  return base && sessionId ? { base, sessionId } : null;
}

/** "<base>/Session/<id>/MIME/" of the current session. */
export function mimeRoot(): string {
  const current = serverSession();
  if (!current) throw new Error("session not ready");
  return `${current.base}/Session/${current.sessionId}/MIME/`;
}
