// The entry page's response headers, as entry.wovk sets them on the server:
// the content security policy and the referrer and permissions policies.
// The test server serves the built front end through this module.

/**
 * @typedef {object} EntrySettings
 * @property {string} cdnOrigin origin of the public script CDN ("" for none)
 * @property {string} localEditorOrigin origin of a local document-editor server
 * @property {string} editorOrigin origin of the document-editor server ("" for none)
 */

/** @type {Readonly<EntrySettings>} */
export const DEFAULT_ENTRY_SETTINGS = Object.freeze({
  cdnOrigin: "",
  localEditorOrigin: "http://localhost:9980",
  editorOrigin: "",
});

/** @param {string[]} sources */
const list = (sources) => sources.filter(Boolean).join(" ");

/** @param {EntrySettings} settings */
export function basePolicy(settings = DEFAULT_ENTRY_SETTINGS) {
  return [
    "default-src 'self'",
    `script-src ${list(["'self'", "'wasm-unsafe-eval'", settings.cdnOrigin])}`,
    "style-src 'self' 'unsafe-inline'",
    `connect-src ${list(["'self'", "wss:", "ws:", settings.editorOrigin])}`,
    "img-src 'self' data: blob:",
    `frame-src ${list(["https:", settings.localEditorOrigin, settings.editorOrigin])}`,
    "font-src 'self' data:",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'self'",
  ].join("; ");
}

/** @param {string | null | undefined} host */
export function isLocalDevelopment(host) {
  if (host === null || host === undefined) return false;
  if (host === "localhost" || host === "127.0.0.1") return true;
  const prefix = host.substring(0, 10);
  return prefix === "localhost:" || prefix === "127.0.0.1:";
}

/**
 * @param {{ forwardedProto?: string | null, host?: string | null }} request
 * @param {EntrySettings} settings
 * @returns {Record<string, string>}
 */
export function entryHeaders(request, settings = DEFAULT_ENTRY_SETTINGS) {
  const viaTlsProxy = request.forwardedProto === "https";
  let policy = basePolicy(settings);
  if (viaTlsProxy || !isLocalDevelopment(request.host)) policy += "; upgrade-insecure-requests";
  return {
    "Content-Security-Policy": policy,
    "Referrer-Policy": "strict-origin-when-cross-origin",
    "Permissions-Policy": "camera=(), microphone=(), geolocation=()",
  };
}
