// What the page sets up synchronously before the boot: the dialogs' mount
// point, the Mac context-menu click guard and the browser's connectivity.

export const MODAL_ROOT_ID = "modal-root";
const CONTEXT_CLICK_MS = 500;

export function ensureModalRoot(doc: Document = document): void {
  if (doc.getElementById(MODAL_ROOT_ID)) return;
  const root = doc.createElement("div");
  root.id = MODAL_ROOT_ID;
  doc.body.appendChild(root);
}

export function isMac(nav: Pick<Navigator, "platform" | "userAgent"> = navigator): boolean {
  return nav.platform === "MacIntel" || nav.userAgent.includes("Macintosh");
}

/**
 * A control-click on a Mac opens the context menu and then also clicks;
 * the click that follows a context menu closely is swallowed.
 */
export function installContextClickGuard(target: Window = window): void {
  let lastContextMenu = -Infinity;
  target.addEventListener("contextmenu", () => (lastContextMenu = Date.now()), true);
  target.addEventListener(
    "click",
    (event) => {
      if (Date.now() - lastContextMenu < CONTEXT_CLICK_MS) {
        event.stopImmediatePropagation();
        event.preventDefault();
      }
    },
    true,
  );
}

/** Keeps `flag` at "the browser is offline", now and on every change. */
export function followBrowserConnectivity(flag: { value: boolean }, target: Window = window): void {
  const update = () => (flag.value = !target.navigator.onLine);
  update();
  target.addEventListener("online", update);
  target.addEventListener("offline", update);
}
