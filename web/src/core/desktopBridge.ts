// Host detection and the IPC call into the native window shell.

/** The IPC object the window shell's init script puts on the page. */
export interface ShellIpc {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __norvaIpc?: ShellIpc;
    NORVA_DESKTOP?: boolean;
  }
}

export function isShellApp(): boolean {
  return typeof window !== "undefined" && typeof window.__norvaIpc?.invoke === "function";
}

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

export async function shellInvoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = typeof window !== "undefined" ? window.__norvaIpc : undefined;
  if (!ipc) throw new Error(`window shell is not available (command ${command})`);
  return (await ipc.invoke(command, args)) as T;
}
