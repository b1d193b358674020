import { vi } from "vitest";

export interface ShellCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * Puts a window-shell IPC object on the page whose proxy commands forward to
 * a real HTTP server with the test runner's own fetch, like the native host.
 */
export function installFakeShell(realFetch: typeof fetch = globalThis.fetch) {
  const calls: ShellCall[] = [];
  const failing = new Map<string, string>();
  const answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const failure = failing.get(command);
    if (failure) throw new Error(failure);
    const answer = answers.get(command);
    if (answer) return answer(args);
    const send = (method = String(args.method ?? "GET")) =>
      realFetch(String(args.url), {
        method,
        body: (args.body as string | null) ?? undefined,
        headers: args.contentType ? { "Content-Type": String(args.contentType) } : undefined,
      });
    switch (command) {
      case "proxy_fetch":
        return (await send()).text();
      case "proxy_fetch_status": {
        const response = await send();
        return { status: response.status, body: await response.text() };
      }
      case "proxy_fetch_base64":
        return Buffer.from(await (await send("GET")).arrayBuffer()).toString("base64");
      case "ovk_http_login_sid": {
        const response = await realFetch(String(args.baseUrl) + "/", {
          method: "POST",
          redirect: "manual",
          headers: { "Content-Type": "application/x-www-form-urlencoded" },
          body: new URLSearchParams({
            userName: String(args.username),
            Password: String(args.password),
          }).toString(),
        });
        const match = /\/Session\/([^/]+)\//.exec(response.headers.get("location") ?? "");
        if (!match) throw new Error("expected 301/302 redirect, got HTTP " + response.status);
        return match[1];
      }
      case "offline_bodies_reconcile_imap":
        return { deleted_bodies: 0, deleted_attachments: 0, deleted_blobs: 0 };
      default:
        return null;
    }
  });
  // Events reach the page's listeners as the bridge dispatches them; the
  // shell's listen and unlisten commands answer like any other call.
  const listeners = new Map<number, { event: string; handler: (e: unknown) => void }>();
  let nextListener = 1;
  window.__norvaIpc = {
    invoke,
    addListener: (event: string, handler: (e: unknown) => void) => {
      listeners.set(nextListener, { event, handler });
      return nextListener++;
    },
    removeListener: (_event: string, id: number) => listeners.delete(id),
    dispatch: (event: string, payload: unknown) => {
      for (const l of [...listeners.values()]) if (l.event === event) l.handler({ event, payload });
    },
  } as unknown as NonNullable<Window["__norvaIpc"]>;
  return {
    calls,
    commands: () => calls.map((c) => c.command),
    fail: (command: string, message: string) => failing.set(command, message),
    /** Lets a command that was made to fail answer again. */
    succeed: (command: string) => failing.delete(command),
    /** Answers a command with a function of its arguments. */
    answer: (command: string, fn: (args: Record<string, unknown>) => unknown) =>
      answers.set(command, fn),
    /** Sends a native event to the page's listeners. */
    emit: (event: string, payload: unknown) => window.__norvaIpc?.dispatch(event, payload),
    /** How many listeners of the event are installed. */
    listenerCount: (event: string) =>
      [...listeners.values()].filter((l) => l.event === event).length,
    uninstall: () => {
      delete window.__norvaIpc;
    },
  };
}
