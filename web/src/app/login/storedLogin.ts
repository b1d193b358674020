// Whether a server and user handed to the sign-in screen name the stored
// login, so that its saved password may be filled in for them.

function origin(url: string): string | null {
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.origin : null;
  } catch {
    return null;
  }
}

/** Same scheme, host and port (default ports included), and the same user. */
export function isStoredLogin(
  stored: { server: string; username: string },
  server: string,
  user: string,
): boolean {
  const storedOrigin = origin(stored.server);
  return storedOrigin !== null && storedOrigin === origin(server) && stored.username === user;
}
