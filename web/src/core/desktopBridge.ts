// Host detection and the IPC call into the native window shell.
import { hasNativeBridge, invoke } from "./native/ipc";

declare global {
  interface Window {
    NORVA_DESKTOP?: boolean;
  }
}

export const isShellApp = hasNativeBridge;

/**
 * The other desktop host (a proxy object on the page) is not one this program
 * runs in, so it is never detected.
 */
export function isDesktopApp(): boolean {
  return false;
}

export function isDesktopMode(): boolean {
  return isShellApp() || (typeof window !== "undefined" && window.NORVA_DESKTOP === true);
}

export function getServerOrigin(): string {
  if (isShellApp()) {
    try {
      const stored = localStorage.getItem("zenro_server");
      if (stored) return stored;
    } catch {
      // fall through to the page origin
    }
  }
  return window.location.origin;
}

/** A native command; rejects with the native side's plain error text. */
export const shellInvoke = invoke;
