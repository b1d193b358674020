// The HTTP answers of wopi.wovk, the WOPI host of bridge mode: the test
// server's twin answers from this table, and the contract tests check the
// twin (or an installed script) and the script's own text against it.

export const WOPI_ERRORS = Object.freeze({
  notAuthenticated: { status: 401, error: "Not authenticated" },
  missingFile: { status: 400, error: "Missing file parameter" },
  fileNotFound: { status: 404, error: "File not found" },
  noData: { status: 400, error: "No data received" },
  unknownAction: { status: 501, error: "Unknown action: " },
});

export const WRITE_REFUSED_STATUS = 500;

export const CORS_ALLOW_HEADERS =
  "Authorization, X-WOPI-Override, X-WOPI-Lock, X-WOPI-OldLock, X-WOPI-ItemVersion, Content-Type";
export const CORS_ALLOW_METHODS = "GET, POST, OPTIONS";
export const CORS_EXPOSE_HEADERS = "X-WOPI-Lock, X-WOPI-LockFailureReason, X-WOPI-ItemVersion";

export const ITEM_VERSION = "1";

/** The fixed members of a CheckFileInfo answer. */
export const CHECK_FILE_INFO_FLAGS = Object.freeze({
  UserCanWrite: true,
  UserCanNotWriteRelative: true,
  SupportsLocks: false,
  SupportsUpdate: true,
  DisablePrint: false,
  DisableExport: false,
  DisableCopy: false,
});

/** The CORS headers of a successful answer for the configured editor origin. */
export function corsHeaders(/** @type {string} */ origin) {
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Allow-Headers": CORS_ALLOW_HEADERS,
    "Access-Control-Allow-Methods": CORS_ALLOW_METHODS,
    "Access-Control-Expose-Headers": CORS_EXPOSE_HEADERS,
  };
}
