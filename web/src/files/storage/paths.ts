// Storage paths and the names the storage knows the signed-in user by.
import { peekZENROClient } from "../../core/client";

/** "~<account>/…" and "/…" stand as given; any other path gets a leading "/". */
export function normalizeZenroPath(path: string): string {
  return path.startsWith("~") || path.startsWith("/") ? path : "/" + path;
}

/** The path's segments URI-encoded one by one. */
export function encodeSegments(path: string): string {
  return path.split("/").map(encodeURIComponent).join("/");
}

/** The signed-in user's name as the session gives it ("" without a session). */
export function sessionUserName(): string {
  return peekZENROClient()?.getUserName() ?? "";
}

// The session carries no domain of its own: the server's host name stands
// for it, else the page's.
function sessionDomain(): string {
  const base = peekZENROClient()?.getBaseUrl() ?? "";
  try {
    return new URL(base).hostname || location.hostname;
  } catch {
    return location.hostname;
  }
}

/** A user name with "@" and the session's domain when it has no "@" ("" stays ""). */
export function qualifiedUser(name: string): string {
  if (!name || name.includes("@")) return name;
  return name + "@" + sessionDomain();
}

/** The name locks are taken under: the session user, qualified. */
export function canonicalOwner(): string {
  return qualifiedUser(sessionUserName());
}
