// The page side of the native bridge against a stand-in of the shell's object.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  emit,
  emitTo,
  invoke,
  listen,
  type NativeBridge,
  type NativeEvent,
} from "../../../src/core/native";
import { getVersion, openUrl } from "../../../src/core/native/app";

type Handler = (e: NativeEvent<unknown>) => void;

function fakeBridge(
  answer: (command: string, args: unknown) => unknown,
): NativeBridge & { calls: [string, unknown][] } {
  const listeners = new Map<string, Map<number, Handler>>();
  let next = 1;
  const calls: [string, unknown][] = [];
  return {
    calls,
    async invoke(command, args) {
      calls.push([command, args]);
      return answer(command, args);
    },
    dispatch(event, payload) {
      for (const h of listeners.get(event)?.values() ?? []) h({ event, payload });
    },
    addListener(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(next, handler);
      return next++;
    },
    removeListener(event, id) {
      listeners.get(event)?.delete(id);
    },
  };
}

describe("native bridge", () => {
  let bridge: ReturnType<typeof fakeBridge>;

  beforeEach(() => {
    bridge = fakeBridge((command) => {
      if (command === "plugin:app|version") return "4.0.172";
      if (command === "plugin:event|listen") return 7;
      if (command === "plugin:window|hide")
        throw new Error("Command plugin:window|hide not allowed by ACL");
      // eslint-disable-next-line @typescript-eslint/only-throw-error -- the host rejects with a text
      if (command === "x") throw "Command x not found";
      return null;
    });
    window.__norvaIpc = bridge;
  });

  afterEach(() => {
    delete window.__norvaIpc;
  });

  it("resolves with the result and rejects with the plain error text", async () => {
    expect(await getVersion()).toBe("4.0.172");
    await expect(invoke("x")).rejects.toBe("Command x not found");
    await expect(invoke("plugin:window|hide")).rejects.toBe(
      "Command plugin:window|hide not allowed by ACL",
    );
    await openUrl("https://example.com/");
    expect(bridge.calls.at(-1)).toEqual([
      "plugin:opener|open_url",
      { url: "https://example.com/" },
    ]);
  });

  it("rejects with a text of its own outside the native host", async () => {
    delete window.__norvaIpc;
    await expect(invoke("console_log_path")).rejects.toBe(
      "the native host is not available (command console_log_path)",
    );
  });

  it("delivers events to listeners until they unlisten", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen<number>("tray_compose", (e) => seen.push(e.payload));
    bridge.dispatch("tray_compose", null);
    bridge.dispatch("tray_settings", 1);
    unlisten();
    bridge.dispatch("tray_compose", 2);
    expect(seen).toEqual([null]);
    expect(bridge.calls.map(([c]) => c)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
    expect(bridge.calls[1][1]).toEqual({ event: "tray_compose", eventId: 7 });
  });

  it("sends events to every window or to one", async () => {
    await emit("norva-x", { a: 1 });
    await emitTo("main", "norva-y");
    expect(bridge.calls).toEqual([
      ["plugin:event|emit", { event: "norva-x", payload: { a: 1 } }],
      [
        "plugin:event|emit_to",
        { target: { kind: "WebviewWindow", label: "main" }, event: "norva-y", payload: null },
      ],
    ]);
  });
});
