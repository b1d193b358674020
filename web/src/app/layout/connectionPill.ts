// The connection pill's text while the session is not live.
import type { SessionStateName } from "../../core/sessionState";

export interface PillText {
  text: string;
  tooltip: string;
}

/** What the pill shows, or null when it is hidden. */
export function connectionPill(
  path: string,
  sessionState: SessionStateName,
  offlineMode: boolean,
): PillText | null {
  if (path === "/login") return null;
  if (offlineMode) {
    return {
      text: "Offline — reconnect",
      tooltip: "Offline — arbeitet aus dem lokalen Cache, versucht neu zu verbinden…",
    };
  }
  if (sessionState === "active") return null;
  if (sessionState === "disconnected") {
    return { text: "reconnect…", tooltip: "Verbindung verloren — wird wiederhergestellt…" };
  }
  return { text: "connecting…", tooltip: "Verbindung zum Server wird hergestellt…" };
}
