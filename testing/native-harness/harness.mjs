// Lets pages in headless Chromium call the program's real native commands:
// the page's bridge posts to a Playwright binding instead of WebKit's message
// handler, and the binding hands the call to norva-native-harness over its
// standard input. A binding still answers while the context is offline,
// where a fetch to a loopback port would fail.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export const HARNESS_PROGRAM = fileURLToPath(
  new URL("../../build/native/testing/norva-native-harness", import.meta.url),
);

const BINDING = "__norvaHarnessPost";

// Runs before the bridge script: WebKit's handler, answering like WebKit
// (the reply's text, or an Error carrying the error text).
const HANDLER_SCRIPT = `(() => {
  const post = (message) =>
    globalThis.${BINDING}(message).then((r) => (r.ok ? r.text : Promise.reject(new Error(r.text))));
  globalThis.webkit = { messageHandlers: { norva: { postMessage: post } } };
})();`;

/**
 * @typedef {{ desktop?: boolean, program?: string, env?: Record<string, string> }} HarnessOptions
 * @typedef {{ ok: boolean, text: string }} HarnessReply
 * @typedef {import("playwright-core").BrowserContext} BrowserContext
 */

/**
 * Starts the harness with HOME and the XDG directories in a fresh temporary
 * directory; resolves once it has printed its bridge script.
 * @param {HarnessOptions} [options]
 */
export async function startNativeHarness(options = {}) {
  const home = mkdtempSync(join(tmpdir(), "norva-harness-"));
  const dirs = { XDG_DATA_HOME: "data", XDG_CACHE_HOME: "cache", XDG_CONFIG_HOME: "config" };
  /** @type {Record<string, string>} */
  const env = { HOME: home };
  for (const [key, name] of Object.entries(dirs)) {
    env[key] = join(home, name);
    mkdirSync(env[key]);
  }
  const child = spawn(options.program ?? HARNESS_PROGRAM, options.desktop ? ["--desktop"] : [], {
    env: { ...process.env, ...options.env, ...env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  /** @type {Map<number, (reply: HarnessReply) => void>} */
  const pending = new Map();
  /** @type {Set<BrowserContext>} */
  const contexts = new Set();
  /** @type {Array<{ event: string, payload: unknown }>} */
  const events = [];
  let nextId = 1;
  /** @type {(value: string) => void} */
  let gotBridge = () => {};
  /** @type {Promise<string>} */
  const bridge = new Promise((resolve) => (gotBridge = resolve));
  const exited = new Promise((resolve) => child.once("exit", resolve));

  /**
   * Sends an event to every page of every context the harness serves.
   * @param {string} event
   * @param {unknown} payload
   */
  async function emit(event, payload) {
    const pages = [...contexts].flatMap((c) => c.pages());
    await Promise.all(
      pages.map((page) =>
        page
          .evaluate(([e, p]) => {
            const bridgeObject = /** @type {any} */ (globalThis).__norvaIpc;
            if (bridgeObject) bridgeObject.dispatch(e, p);
          }, /** @type {[string, unknown]} */ ([event, payload]))
          .catch(() => {}),
      ),
    );
  }

  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (typeof message.bridge === "string") return gotBridge(message.bridge);
    if (typeof message.event === "string") {
      events.push({ event: message.event, payload: message.payload });
      void emit(message.event, message.payload);
      return;
    }
    const done = pending.get(message.id);
    if (!done) return;
    pending.delete(message.id);
    done({ ok: message.ok, text: message.text });
  });

  const bridgeScript = await Promise.race([
    bridge,
    exited.then((code) => {
      throw new Error(`norva-native-harness ended before it was ready (status ${code})`);
    }),
  ]);

  /**
   * Sends one call as the page's bridge posts it ({token, cmd, args or bytes}).
   * @param {Record<string, unknown>} message
   * @returns {Promise<HarnessReply>}
   */
  function call(message) {
    const id = nextId++;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      child.stdin.write(JSON.stringify({ ...message, id }) + "\n");
    });
  }

  return {
    /** The run's HOME; the XDG data, cache and config directories are in it. */
    home,
    /** Events the program sent to every window, in order. */
    events,
    call,
    emit,
    /**
     * Gives every page of the context the program's bridge, talking to this harness.
     * @param {BrowserContext} context
     */
    async installInto(context) {
      contexts.add(context);
      await context.exposeBinding(BINDING, (_source, message) => call(message));
      await context.addInitScript(HANDLER_SCRIPT);
      await context.addInitScript(bridgeScript);
    },
    /** Ends the harness by its process id and removes its directory. */
    async stop() {
      if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
        process.kill(child.pid, "SIGTERM");
        const timer = setTimeout(
          () => child.pid !== undefined && process.kill(child.pid, "SIGKILL"),
          10000,
        );
        await exited;
        clearTimeout(timer);
      }
      for (const done of pending.values()) done({ ok: false, text: "norva-native-harness ended" });
      pending.clear();
      rmSync(home, { recursive: true, force: true });
    },
  };
}
