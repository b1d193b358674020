import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryHistory } from "vue-router";
import { clearAllCredentials, storeCredentials } from "../../src/core/credentials";
import { loadAllTranslations, setLocale } from "../../src/app/i18n";
import LoginView from "../../src/app/login/LoginView.vue";
import { createAppRouter } from "../../src/app/router";
import { offlineReconnectCreds } from "../../src/offline/gate";
import * as offline from "../../src/offline/offlineBoot";
import { installFakeShell } from "../helpers/fakeShell";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer, waitFor } from "../helpers/zenroServer";

vi.mock("../../src/offline/offlineBoot", async (original) => {
  const real = await original<typeof import("../../src/offline/offlineBoot")>();
  return { ...real, tryOfflineBoot: vi.fn(real.tryOfflineBoot) };
});

const { server } = useZenroServer();
useEngine();
loadAllTranslations();

const OFFLINE_UNAVAILABLE =
  "Offline-Modus konnte nicht gestartet werden — keine zwischengespeicherten Daten.";

beforeEach(() => {
  setLocale("en");
  window.NORVA_CONFIG = { serverUrl: server().url };
  window.location.hash = "";
});

afterEach(() => {
  delete window.NORVA_CONFIG;
  delete window.NORVA_DESKTOP;
  clearAllCredentials();
  offlineReconnectCreds.value = null;
});

async function mountAt(path: string) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const router = createAppRouter(createMemoryHistory());
  await router.push(path);
  const wrapper = mount(LoginView, { global: { plugins: [pinia, router] } });
  await flushPromises();
  const value = (selector: string) => (wrapper.find(selector).element as HTMLInputElement).value;
  const text = (selector: string) => wrapper.find(selector).text();
  return { wrapper, router, value, text };
}

/** A desktop user who keeps the password in the store. */
function keepPasswordFor(serverUrl: string, user: string, password: string) {
  window.NORVA_DESKTOP = true;
  localStorage.setItem("norva-pw-mode", "persistent");
  storeCredentials(serverUrl, user, password);
}

const logins = () => server().requests.filter((r) => r.path === "/ZENROLogin/");

describe("sign-in form", () => {
  it("shows the spinner while signing in, then the server's error, keeping the fields", async () => {
    server().switches.hangMs = 300;
    const { wrapper, value, text } = await mountAt("/login");
    await wrapper.find("#login-user").setValue("ann");
    await wrapper.find("#login-password").setValue("wrong");
    await wrapper.find("#login-form").trigger("submit");
    expect(text("#login-submit")).toBe("Signing in...");
    expect(wrapper.find("#login-submit svg.animate-spin").exists()).toBe(true);
    expect(wrapper.find("#login-submit").attributes("disabled")).toBeDefined();
    await waitFor(() => wrapper.find("#login-error").exists(), "the error box");
    expect(text("#login-error")).toBe("Password incorrect");
    expect(text("#login-submit")).toBe("Sign in");
    expect([value("#login-user"), value("#login-password")]).toEqual(["ann", "wrong"]);
    expect(wrapper.find("#login-server").exists()).toBe(false);
  });

  it("walks the second factor, showing a wrong code in the step's box, and lands on the refused page", async () => {
    const { wrapper, router, text } = await mountAt("/tasks");
    await wrapper.find("#login-user").setValue("bob");
    await wrapper.find("#login-password").setValue("bob-pass");
    await wrapper.find("#login-form").trigger("submit");
    await waitFor(() => wrapper.find("#x2auth-start-totp").exists(), "the method choice");
    await wrapper.find("#x2auth-start-totp").trigger("click");
    await waitFor(() => wrapper.find("#x2auth-qr").exists(), "the enrolment picture");
    expect(wrapper.find("#x2auth-qr").attributes("src")).toMatch(/^data:image\/png;base64,/);

    await wrapper.find("#x2auth-code").setValue("000000");
    await wrapper.find("#login-x2auth form").trigger("submit");
    await waitFor(() => wrapper.find("#login-x2auth [role=alert]").exists(), "the code error");
    expect(text("#login-x2auth [role=alert]")).toBe("Invalid verification code");
    expect((wrapper.find("#x2auth-code").element as HTMLInputElement).value).toBe("");

    await wrapper.find("#x2auth-code").setValue("246810");
    await wrapper.find("#login-x2auth form").trigger("submit");
    await waitFor(() => router.currentRoute.value.name === "tasks", "the refused page");
  });

  it("signs the sign-up page's user in and forgets the hand-over at once", async () => {
    sessionStorage.setItem("norva-signup-user", "ann");
    sessionStorage.setItem("norva-signup-pass", "wrong");
    const { wrapper, text } = await mountAt("/login");
    expect(sessionStorage.getItem("norva-signup-user")).toBeNull();
    expect(sessionStorage.getItem("norva-signup-pass")).toBeNull();
    await waitFor(() => wrapper.find("#login-error").exists(), "the error box");
    expect(text("#login-error")).toBe("Password incorrect");
  });

  it("shows the web version, or the shell's in desktop mode", async () => {
    expect((await mountAt("/login")).text("#login-footer")).toBe(
      "norva-offline (dev sandbox) — 4.0.143",
    );
    const shell = installFakeShell();
    shell.answer("plugin:app|version", () => "4.1.0");
    try {
      const { wrapper, text } = await mountAt("/login");
      expect(text("#login-footer")).toBe("norva-offline (dev sandbox) — 4.1.0");
      expect(wrapper.find("#login-server").exists()).toBe(true);
      expect(wrapper.findAll("input[name=pw-mode]").map((r) => r.attributes("value"))).toEqual([
        "none",
        "session",
        "persistent",
      ]);
    } finally {
      shell.uninstall();
    }
  });
});

describe("desktop sign-in", () => {
  it("signs in by itself with a kept password and lands on the refused page", async () => {
    keepPasswordFor(server().url, "ann", "ann-pass");
    const { router } = await mountAt("/calendar?view=week");
    await waitFor(() => router.currentRoute.value.name === "calendar", "the calendar");
    expect(router.currentRoute.value.fullPath).toBe("/calendar?view=week");
  });

  it.each([
    ["the stored login", () => server().url, "ann", "ann-pass"],
    ["another host", () => "http://127.0.0.9:" + server().port, "ann", ""],
    ["another port", () => "http://127.0.0.1:1", "ann", ""],
    ["another scheme", () => server().url.replace("http:", "https:"), "ann", ""],
    ["another user", () => server().url, "bob", ""],
  ])(
    "takes the hash hand-over for %s without signing in",
    async (_what, handedServer, user, expectedPassword) => {
      keepPasswordFor(server().url, "ann", "ann-pass");
      const handed = handedServer();
      window.location.hash =
        "#/login?server=" + encodeURIComponent(encodeURIComponent(handed)) + "&user=" + user;
      const { value } = await mountAt("/login");
      expect(value("#login-server")).toBe(handed);
      expect(value("#login-user")).toBe(user);
      expect(value("#login-password")).toBe(expectedPassword);
      expect(window.location.hash).toBe("#/login");
      expect(localStorage.getItem("zenro_server")).toBe(handed);
      expect(logins()).toEqual([]);
    },
  );
});

describe("work offline", () => {
  function offlineConfig(enabled: boolean) {
    localStorage.setItem("norva-offline-config", JSON.stringify({ enabled }));
    localStorage.setItem("norva-offline-mailboxes-ann", "[]");
    localStorage.setItem("norva-offline-last-user", "ann");
  }

  it("offers nothing while the offline mode is disabled", async () => {
    offlineConfig(false);
    expect((await mountAt("/login")).wrapper.find("#login-offline").exists()).toBe(false);
  });

  it.each([
    ["finds nothing cached", () => Promise.resolve(false), OFFLINE_UNAVAILABLE],
    [
      "fails",
      () => Promise.reject(new Error("store locked")),
      "Offline-Modus Fehler: store locked",
    ],
  ])("shows the fixed text when the offline start %s", async (_what, boot, message) => {
    offlineConfig(true);
    vi.mocked(offline.tryOfflineBoot).mockImplementationOnce(boot);
    const { wrapper, text } = await mountAt("/login");
    await wrapper.find("#login-password").setValue("ann-pass");
    await wrapper.find("#login-offline").trigger("click");
    await flushPromises();
    expect(offline.tryOfflineBoot).toHaveBeenLastCalledWith({ force: true });
    expect(text("#login-error")).toBe(message);
    expect(sessionStorage.getItem("norva-wopi-u")).toBe("ann");
    // Typed user and password are only held for the reconnect when both were typed.
    expect(offlineReconnectCreds.value).toBeNull();
  });
});

describe("password recovery", () => {
  async function recover(user: string) {
    const mounted = await mountAt("/login");
    await mounted.wrapper.find("#login-forgot").trigger("click");
    await mounted.wrapper.find("#recovery-user").setValue(user);
    await mounted.wrapper.find("#recovery-send").trigger("click");
    await waitFor(
      () => mounted.wrapper.find("#login-recovery [role=alert], #recovery-sent").exists(),
      "the recovery outcome",
    );
    return mounted;
  }

  it.each([
    ["ann@example.test", "example.test", null],
    ["ann", "127.0.0.1", null],
    ["o'brien & <co>", "127.0.0.1", "Unknown user"],
  ])("sends %s with domain %s", async (user, domain, error) => {
    const { wrapper, text } = await recover(user);
    expect(server().recoveries).toEqual([{ domain, userName: user }]);
    if (error) expect(text("#login-recovery [role=alert]")).toBe(error);
    else {
      expect(text("#recovery-sent")).toBe(
        "Recovery email sent. Check your inbox for further instructions.",
      );
      expect(wrapper.find("#recovery-send").exists()).toBe(false);
    }
    server().recoveries.length = 0;
  });

  it("shows the generic failure when the server cannot be reached", async () => {
    window.NORVA_CONFIG = { serverUrl: "http://127.0.0.1:1" };
    const { text } = await recover("ann");
    expect(text("#login-recovery [role=alert]")).toBe(
      "Password recovery failed. Please check your username.",
    );
  });
});
