// The one rule for turning a failure into a text: an error's message, a text
// itself (native calls reject with plain texts), else the fallback.
export function getErrorMessage(value: unknown, fallback = "An error occurred"): string {
  if (value instanceof Error) return value.message || fallback;
  if (typeof value === "string") return value;
  if (value && typeof value === "object" && "message" in value) {
    return String(value.message);
  }
  return fallback;
}

/** A request the server answered with an errorText, as against a transport or session failure. */
export class ServerError extends Error {}
