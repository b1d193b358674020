// Ends the session a previous page life left behind: the desktop program
// keeps the resume keys in localStorage, and every start signs in afresh.
import { RESUME_URLID_KEY, RESUME_USERNAME_KEY } from "../../core/resumeStore";
import { SERVER_KEY } from "../auth/serverUrl";

const BYE_BODY = '<ZENRO><bye id="cold-start-kill"/></ZENRO>';

/**
 * With both resume keys stored, posts a bye to the stored server without
 * waiting for it and forgets both keys. The bye goes to the server the
 * session lives on, not the page origin: in the desktop program the page
 * comes from the asset scheme.
 */
export function killColdStartSession(
  storage: Storage = localStorage,
  post: typeof fetch = fetch,
  pageOrigin: string = location.origin,
): void {
  try {
    const urlId = storage.getItem(RESUME_URLID_KEY);
    const userName = storage.getItem(RESUME_USERNAME_KEY);
    if (!urlId || !userName) return;
    console.info(`[Main] Cold-start: killing old session ${urlId.slice(0, 8)}… before fresh login`);
    const server = (storage.getItem(SERVER_KEY) || pageOrigin).replace(/\/+$/, "");
    void post(`${server}/Session/${encodeURIComponent(urlId)}/sync`, {
      method: "POST",
      headers: { "Content-Type": "text/xml" },
      body: BYE_BODY,
      keepalive: true,
    }).catch(() => {});
    storage.removeItem(RESUME_URLID_KEY);
    storage.removeItem(RESUME_USERNAME_KEY);
  } catch (err) {
    console.warn("[Main] Cold-start urlID kill failed (non-fatal):", err);
  }
}
