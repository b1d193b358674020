// The server address the sign-in form starts from.

declare global {
  interface Window {
    /** Set by the deployment's entry page. */
    NORVA_CONFIG?: { serverUrl?: string; signupUrl?: string };
  }
}

export const SERVER_KEY = "zenro_server";
/** The window shell's own asset scheme. */
const SHELL_SCHEME = "norva:";

/**
 * A page served over https cannot call an http server (and the reverse is a
 * mistake): the URL takes the page's scheme. Pages from a file or from the
 * shell's assets call any scheme.
 */
export function alignSchemeToPage(url: string): string {
  if (typeof window === "undefined") return url;
  const pageScheme = window.location?.protocol;
  if (!pageScheme || pageScheme === "file:" || pageScheme === SHELL_SCHEME) return url;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  let aligned = url;
  if (parsed.protocol !== pageScheme) aligned = pageScheme + url.slice(parsed.protocol.length);
  return aligned.replace(/\/+$/, "");
}

function storedServer(): string | null {
  try {
    return localStorage.getItem(SERVER_KEY);
  } catch {
    return null;
  }
}

export function getDefaultServerUrl(): string {
  const configured = typeof window !== "undefined" ? window.NORVA_CONFIG?.serverUrl : undefined;
  if (configured) return alignSchemeToPage(configured);
  const stored = storedServer();
  if (stored) return alignSchemeToPage(stored);
  return window.location.origin;
}

export function storeServer(server: string): void {
  try {
    localStorage.setItem(SERVER_KEY, server);
  } catch {
    // no storage: the next start offers the default server
  }
}
