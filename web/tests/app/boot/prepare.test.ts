// The synchronous start: trace, dialogs' mount point, the Mac click guard,
// connectivity, the cold-start kill, the close-to-tray listener and the text
// of a failed start.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startBootTrace } from "../../../src/app/boot/bootTrace";
import { killColdStartSession } from "../../../src/app/boot/coldStart";
import { registerCloseToTray } from "../../../src/app/boot/closeToTray";
import {
  ensureModalRoot,
  followBrowserConnectivity,
  installContextClickGuard,
  isMac,
} from "../../../src/app/boot/prepare";
import { showStartFailure, START_FAILED_TEXT } from "../../../src/app/boot/startFailure";
import type { AppWindow, CloseRequestedEvent } from "../../../src/core/native";
import { clientServices, resetClientServices } from "../../../src/core/services";

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = '<div id="app"></div>';
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  resetClientServices();
});

describe("boot trace", () => {
  it("records phases on the global object and for the client core", () => {
    startBootTrace();
    window.__boot!("one");
    clientServices().bootTrace("two");
    const summary = window.__bootSummary!();
    expect(summary.map((r) => r.name)).toEqual(["one", "two"]);
    for (const r of summary) expect(Number.isInteger(r.t)).toBe(true);
    summary.pop();
    expect(window.__bootSummary!()).toHaveLength(2);
    expect(console.info).toHaveBeenCalledWith(
      expect.stringMatching(/^\[BOOT-TRACE\] \+\d+ms one$/),
    );
  });
});

describe("page preparation", () => {
  it("adds the modal root once", () => {
    ensureModalRoot();
    ensureModalRoot();
    expect(document.querySelectorAll("#modal-root")).toHaveLength(1);
  });

  it.each([
    [{ platform: "MacIntel", userAgent: "x" }, true],
    [{ platform: "Linux x86_64", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X)" }, true],
    [{ platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64)" }, false],
  ])("tells a Mac from %o", (nav, mac) => {
    expect(isMac(nav)).toBe(mac);
  });

  it("swallows a click within 500 ms of a context menu, not later", () => {
    vi.useFakeTimers();
    const target = new EventTarget() as Window;
    installContextClickGuard(target);
    const seen: string[] = [];
    target.addEventListener("click", () => seen.push("click"));
    const click = () => {
      const event = new MouseEvent("click", { cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click()).toBe(false);
    target.dispatchEvent(new MouseEvent("contextmenu"));
    vi.advanceTimersByTime(499);
    expect(click()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(click()).toBe(false);
    expect(seen).toEqual(["click", "click"]);
  });

  it("follows the browser's connectivity", () => {
    const target = new EventTarget() as Window;
    const nav = { onLine: false };
    Object.defineProperty(target, "navigator", { value: nav });
    const flag = { value: false };
    followBrowserConnectivity(flag, target);
    expect(flag.value).toBe(true);
    nav.onLine = true;
    target.dispatchEvent(new Event("online"));
    expect(flag.value).toBe(false);
    nav.onLine = false;
    target.dispatchEvent(new Event("offline"));
    expect(flag.value).toBe(true);
  });
});

describe("cold-start kill", () => {
  const post = () => vi.fn(async (_url: string, _init: RequestInit) => new Response(""));

  it("posts a bye to the stored server and forgets both keys", () => {
    localStorage.setItem("norva-resume-urlid", "abcdef1234567890");
    localStorage.setItem("norva-resume-username", "ann");
    localStorage.setItem("zenro_server", "http://zenro.test:8080/");
    const send = post();
    killColdStartSession(localStorage, send as unknown as typeof fetch, "norva://localhost");
    expect(send).toHaveBeenCalledTimes(1);
    const [url, init] = send.mock.calls[0];
    expect(url).toBe("http://zenro.test:8080/Session/abcdef1234567890/sync");
    expect(init).toMatchObject({
      method: "POST",
      headers: { "Content-Type": "text/xml" },
      body: '<ZENRO><bye id="cold-start-kill"/></ZENRO>',
      keepalive: true,
    });
    expect(localStorage.getItem("norva-resume-urlid")).toBeNull();
    expect(localStorage.getItem("norva-resume-username")).toBeNull();
    expect(console.info).toHaveBeenCalledWith(
      "[Main] Cold-start: killing old session abcdef12… before fresh login",
    );
  });

  it("falls back to the page origin without a stored server and ignores a failed post", () => {
    localStorage.setItem("norva-resume-urlid", "u1");
    localStorage.setItem("norva-resume-username", "ann");
    const send = vi.fn(() => Promise.reject(new Error("refused")));
    killColdStartSession(localStorage, send, "http://page.test");
    expect(send).toHaveBeenCalledWith("http://page.test/Session/u1/sync", expect.anything());
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ["only the urlID", { "norva-resume-urlid": "u1" }],
    ["only the user name", { "norva-resume-username": "ann" }],
  ])("with %s posts nothing and removes nothing", (_, keys) => {
    for (const [k, v] of Object.entries(keys)) localStorage.setItem(k, v);
    const send = post();
    killColdStartSession(localStorage, send as unknown as typeof fetch);
    expect(send).not.toHaveBeenCalled();
    for (const [k, v] of Object.entries(keys)) expect(localStorage.getItem(k)).toBe(v);
  });

  it("logs a failure and goes on", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
    } as unknown as Storage;
    expect(() => killColdStartSession(broken)).not.toThrow();
    expect(console.warn).toHaveBeenCalledWith(
      "[Main] Cold-start urlID kill failed (non-fatal):",
      expect.any(Error),
    );
  });
});

describe("close to tray", () => {
  function fakeWindow(hide: () => Promise<void>) {
    let handler: ((event: CloseRequestedEvent) => void | Promise<void>) | null = null;
    const win: AppWindow = {
      onCloseRequested: async (h) => {
        handler = h;
        return () => {};
      },
      hide,
    };
    const close = async () => {
      let prevented = false;
      await handler!({
        preventDefault: () => (prevented = true),
        isPreventDefault: () => prevented,
      });
      return prevented;
    };
    return { win, close };
  }

  it("hides the window on a close request", async () => {
    const hide = vi.fn(async () => {});
    const { win, close } = fakeWindow(hide);
    await registerCloseToTray(() => win);
    expect(console.info).toHaveBeenCalledWith("[Main] Close-to-tray handler registered");
    expect(await close()).toBe(true);
    expect(hide).toHaveBeenCalledTimes(1);
    expect(console.info).toHaveBeenCalledWith(
      "[Main] Close requested — minimizing to tray (session stays alive)",
    );
  });

  it("logs a failed hide", async () => {
    const { win, close } = fakeWindow(() => Promise.reject(new Error("gone")));
    await registerCloseToTray(() => win);
    await close();
    expect(console.error).toHaveBeenCalledWith("[Main] win.hide() failed:", expect.any(Error));
  });

  it("only warns in a browser tab, where there is no window shell", async () => {
    const { getCurrentWindow } = await import("../../../src/core/native");
    await expect(registerCloseToTray(getCurrentWindow)).resolves.toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith(
      "[Main] Close-to-tray handler not registered:",
      expect.stringContaining("not available"),
    );
  });
});

describe("failed start", () => {
  it("puts a short text into the empty mount element", () => {
    showStartFailure();
    expect(document.querySelector("#app [role=alert]")?.textContent).toBe(START_FAILED_TEXT);
  });
});
