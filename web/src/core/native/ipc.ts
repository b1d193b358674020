// The page side of the native bridge: calls into the native host and events
// from it. The window shell's init script installs window.__norvaIpc in the
// application's own pages; its calls resolve with the command's JSON result
// and reject with the plain error text.
import { getErrorMessage } from "../errors";

/** The bridge object the window shell installs on the page. */
export interface NativeBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  dispatch(event: string, payload: unknown): void;
  addListener(event: string, handler: (event: NativeEvent<unknown>) => void): number;
  removeListener(event: string, id: number): void;
}

export interface NativeEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

declare global {
  interface Window {
    __norvaIpc?: NativeBridge;
  }
}

/** Whether this page runs inside the native host (its bridge is installed). */
export function hasNativeBridge(): boolean {
  return typeof window !== "undefined" && typeof window.__norvaIpc?.invoke === "function";
}

function bridge(command: string): NativeBridge {
  // eslint-disable-next-line @typescript-eslint/only-throw-error -- native calls fail with plain texts
  if (!hasNativeBridge()) throw `the native host is not available (command ${command})`;
  return window.__norvaIpc!;
}

/**
 * Calls a native command (or one of the shell's own "plugin:" commands) with
 * named arguments. Rejects with the native side's error text, unchanged.
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> | ArrayBuffer | ArrayBufferView = {},
): Promise<T> {
  try {
    return (await bridge(command).invoke(command, args)) as T;
  } catch (e) {
    // eslint-disable-next-line @typescript-eslint/only-throw-error -- native calls fail with plain texts
    throw getErrorMessage(e, String(e));
  }
}

/** Listens to a native event sent to every window (or to this one). */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const b = bridge("plugin:event|listen");
  const id = b.addListener(event, handler as EventHandler<unknown>);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: id,
    });
  } catch (e) {
    b.removeListener(event, id);
    throw e;
  }
  return () => {
    b.removeListener(event, id);
    void invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

/** Sends an event to every window of the application. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the window with this label. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", {
    target: { kind: "WebviewWindow", label },
    event,
    payload: payload ?? null,
  });
}
