import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { stopAsyncPoll } from "../../src/core/asyncPoll";
import { peekZENROClient } from "../../src/core/client";
import { registerCleanup } from "../../src/core/cleanup";
import { releaseTab } from "../../src/core/resumeStore";
import * as credentials from "../../src/core/credentials";
import { alignSchemeToPage, getDefaultServerUrl, useAuthStore } from "../../src/app/auth/store";
import { currentLanguage, loadAllTranslations, setLocale } from "../../src/app/i18n";
import * as mailCache from "../../src/app/standins/mailCache";
import { offlineMode, offlineReconnectCreds } from "../../src/offline/gate";
import * as wopi from "../../src/files/documentEditing";
import { useEngine } from "../helpers/engineFiles";
import { recordEvents, useZenroServer } from "../helpers/zenroServer";

// The neighbours' calls a test replaces; each keeps its own behaviour otherwise.
vi.mock("../../src/app/standins/mailCache", async (original) => {
  const real = await original<typeof import("../../src/app/standins/mailCache")>();
  return {
    ...real,
    initCacheEncryption: vi.fn(real.initCacheEncryption),
    initDesktopCache: vi.fn(real.initDesktopCache),
    closeDesktopCache: vi.fn(real.closeDesktopCache),
  };
});
vi.mock("../../src/files/documentEditing", async (original) => {
  const real = await original<typeof import("../../src/files/documentEditing")>();
  return {
    ...real,
    wopiRegistration: vi.fn(real.wopiRegistration),
    clearWopiRegistration: vi.fn(real.clearWopiRegistration),
  };
});
vi.mock("../../src/core/credentials", async (original) => {
  const real = await original<typeof import("../../src/core/credentials")>();
  return { ...real, storeCredentials: vi.fn(real.storeCredentials) };
});

const { server } = useZenroServer();
useEngine();
loadAllTranslations();

beforeEach(() => {
  setActivePinia(createPinia());
  setLocale("en");
  delete window.NORVA_DESKTOP;
  offlineMode.value = false;
});

/** No password, one-time code or authenticator secret may be left in web storage. */
function expectNoSecretsStored(...secrets: string[]) {
  for (const storage of [localStorage, sessionStorage]) {
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i)!;
      const value = storage.getItem(key)!;
      for (const secret of secrets) expect(`${key}=${value}`).not.toContain(secret);
    }
  }
}

const syncOps = (op: string) =>
  server()
    .syncBodies()
    .filter((body) => body.includes(`<${op} `));

describe("auth store: signing in", () => {
  it("logs in before reading preferences and keeps the server, the user and the credentials", async () => {
    const store = vi.mocked(credentials.storeCredentials);
    const auth = useAuthStore();
    expect(await auth.login(server().url, "ann", "ann-pass")).toBe(true);
    expect(auth.isLoggedIn).toBe(true);
    expect(auth.realName).toBe("Ann Example");
    expect(auth.loading).toBe(false);
    expect(localStorage.getItem("zenro_server")).toBe(server().url);
    expect(sessionStorage.getItem("norva-wopi-u")).toBe("ann");
    expect(sessionStorage.getItem("norva-tab-logged-in")).toBe("1");
    expect(store).toHaveBeenCalledWith(server().url, "ann", "ann-pass");
    const paths = server().requests.map((r) => (r.body.includes("<prefsRead ") ? "prefs" : r.path));
    expect(paths.indexOf("/ZENROLogin/")).toBeGreaterThanOrEqual(0);
    expect(paths.indexOf("/ZENROLogin/")).toBeLessThan(paths.indexOf("prefs"));
    expectNoSecretsStored("ann-pass");
  });

  it("switches the interface to the user's language", async () => {
    const auth = useAuthStore();
    expect(await auth.login(server().url, "cleo", "cleo-pass")).toBe(true);
    expect(currentLanguage.value).toBe("de");
    expect(document.documentElement.lang).toBe("de");
    expect(localStorage.getItem("norva-locale")).toBe("de");
  });

  it("still signs in when the mail cache cannot be prepared", async () => {
    vi.mocked(mailCache.initCacheEncryption).mockRejectedValue(new Error("disk full"));
    const auth = useAuthStore();
    expect(await auth.login(server().url, "ann", "ann-pass")).toBe(true);
    expect(auth.isLoggedIn).toBe(true);
    expect(console.error).toHaveBeenCalledWith(
      "[auth] Cache initialization error:",
      expect.stringContaining("disk full"),
    );
  });

  type FailureCase = [string, Record<string, unknown>, string, boolean];
  it.each<FailureCase>([
    [
      "a rejected credential (errorNum 504)",
      { loginErrorText: "Account locked", loginErrorNum: 504 },
      "Account locked",
      true,
    ],
    ...[
      "PASSWORD INCORRECT",
      "Authentication Failed",
      "invalid CREDENTIALS",
      "Bad Password",
      "LOGIN denied",
    ].map((text): FailureCase => [`the phrase "${text}"`, { loginErrorText: text }, text, true]),
    ["another errorText", { loginErrorText: "Server busy" }, "Server busy", false],
    [
      "an empty errorText",
      { loginReply: '<ZENRO><response errorText=""/></ZENRO>' },
      "Login failed",
      false,
    ],
    ["a reply without a session", { loginReply: "<ZENRO/>" }, "No session in response", false],
  ])("fails on %s with the text in error", async (_what, switches, text, unrecoverable) => {
    Object.assign(server().switches, switches);
    const auth = useAuthStore();
    expect(await auth.login(server().url, "ann", "ann-pass")).toBe(false);
    expect(auth.error).toBe(text);
    expect(auth.session).toBeNull();
    expect(auth.loading).toBe(false);
    expect(peekZENROClient()!.sessionUnrecoverable).toBe(unrecoverable);
  });
});

describe("auth store: second factor", () => {
  it("waits for the code, then enrols an authenticator and signs in", async () => {
    const auth = useAuthStore();
    expect(await auth.login(server().url, "bob", "bob-pass")).toBe(true);
    expect(auth.isLoggedIn).toBe(false);
    expect(auth.x2authRequired).toBe(true);
    expect(auth.x2authStep).toBe("select");
    expect(localStorage.getItem("zenro_server")).toBe(server().url);
    expect(sessionStorage.getItem("norva-wopi-u")).toBeNull();

    await auth.x2AuthStart("totp");
    expect(auth.x2authStep).toBe("totp-setup");
    expect(auth.x2authTotpQr).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);

    await auth.x2AuthTotpInit("135790");
    expect(auth.x2authError).toBe("Invalid verification code");
    expect(auth.x2authStep).toBe("totp-setup");

    await auth.x2AuthTotpInit("246810");
    expect(auth.x2authError).toBeNull();
    expect(auth.isLoggedIn).toBe(true);
    expect(auth.x2authStep).toBeNull();
    expect(auth.x2authTotpQr).toBeNull();
    expect(sessionStorage.getItem("norva-wopi-u")).toBe("bob");
    // The preferences were read on the passed session.
    expect(syncOps("prefsRead")).toHaveLength(1);
    expectNoSecretsStored("bob-pass", "246810", "JBSWY3DPEHPK3PXP");
  });

  it("sends one verification for two quick submits, and shows the server's text for a wrong code", async () => {
    server().switches.requireSecondFactor = true;
    const auth = useAuthStore();
    await auth.login(server().url, "ann", "ann-pass");
    await auth.x2AuthStart("totp");
    expect(auth.x2authStep).toBe("code");

    await auth.x2AuthVerify("111111");
    expect(auth.x2authError).toBe("Invalid verification code");
    expect(auth.x2authRequired).toBe(true);

    await Promise.all([auth.x2AuthVerify("246810"), auth.x2AuthVerify("246810")]);
    expect(syncOps("x2AuthComplete")).toHaveLength(2);
    expect(auth.isLoggedIn).toBe(true);
    expectNoSecretsStored("ann-pass", "246810", "111111");
    // The switch gave ann a second factor for good.
    delete (server().users.get("ann") as { x2auth?: unknown }).x2auth;
  });

  it("signs out on cancel", async () => {
    const auth = useAuthStore();
    await auth.login(server().url, "bob", "bob-pass");
    const urlID = auth.session!.urlID;
    await auth.x2AuthCancel();
    expect(auth.session).toBeNull();
    expect(auth.x2authRequired).toBe(false);
    expect(auth.x2authStep).toBeNull();
    expect(server().sessions.has(urlID)).toBe(false);
  });
});

describe("auth store: taking over a session", () => {
  it("closes the folder handles an earlier page life left open", async () => {
    await useAuthStore().login(server().url, "ann", "ann-pass");
    // The page goes away without signing out; the reloaded page owns no tab.
    const first = peekZENROClient()!;
    first.intentionalLogout = true;
    stopAsyncPoll(first);
    first.session = null;
    releaseTab();
    setActivePinia(createPinia());
    server().requests.length = 0;
    const auth = useAuthStore();
    expect(await auth.tryResumeSession()).toBe(true);
    expect(auth.isLoggedIn).toBe(true);
    expect(auth.userName).toBe("ann");
    const closed = syncOps("folderClose").map((body) => /mailbox="([^"]*)"/.exec(body)![1]);
    expect(closed).toEqual(["INBOX", "Drafts", "Sent Items", "Trash", "Junk"]);
  });

  it("signs a reloaded browser tab in again from the browser's password manager only", async () => {
    const get = vi.fn(async () => ({ type: "password", id: "ann", password: "ann-pass" }));
    vi.stubGlobal("navigator", { ...navigator, credentials: { get, store: vi.fn() } });
    vi.stubGlobal("PasswordCredential", class {});
    localStorage.setItem("zenro_server", server().url);

    expect(await useAuthStore().tryResumeSession()).toBe(false);
    expect(get).not.toHaveBeenCalled();

    sessionStorage.setItem("norva-tab-logged-in", "1");
    const auth = useAuthStore();
    expect(await auth.tryResumeSession()).toBe(true);
    expect(auth.isLoggedIn).toBe(true);
    expect(get).toHaveBeenCalledWith({ password: true, mediation: "silent" });
  });
});

describe("auth store: signing out", () => {
  it("runs every step, past a failing clean-up, in a browser tab", async () => {
    const auth = useAuthStore();
    await auth.login(server().url, "ann", "ann-pass");
    vi.mocked(wopi.wopiRegistration).mockReturnValue({
      bridgeUrl: server().url + "/bridge",
      token: "tok-1",
    });
    const clearWopi = vi.mocked(wopi.clearWopiRegistration);
    const ran: string[] = [];
    registerCleanup("test-failing", () => {
      throw new Error("broken");
    });
    registerCleanup("test-later", () => void ran.push("later"));
    for (const key of [
      "norva-ui-prefs-last",
      "norva-offline-prefs-last",
      "norva-notify-center-items",
    ])
      localStorage.setItem(key, "x");
    offlineMode.value = true;
    offlineReconnectCreds.value = { server: "s", username: "u", password: "p" };
    const events = recordEvents("norva-zenro-logout");

    await auth.logout();
    events.stop();

    expect(auth.session).toBeNull();
    expect(events.names()).toEqual(["norva-zenro-logout"]);
    expect(syncOps("retrieveURL")[0]).toContain("/bridge/unregister");
    expect(clearWopi).toHaveBeenCalled();
    expect(ran).toEqual(["later"]);
    expect(console.error).toHaveBeenCalledWith(
      "[Cleanup] Error in test-failing:",
      expect.any(Error),
    );
    expect(offlineMode.value).toBe(false);
    expect(offlineReconnectCreds.value).toBeNull();
    for (const key of [
      "norva-ui-prefs-last",
      "norva-offline-prefs-last",
      "norva-notify-center-items",
      "zenro_server",
    ])
      expect(localStorage.getItem(key)).toBeNull();
    expect(sessionStorage.getItem("norva-wopi-u")).toBeNull();
    expect(sessionStorage.getItem("norva-tab-logged-in")).toBeNull();
  });

  it("keeps the server in desktop mode, and the next sign-in's cache waits for the last close", async () => {
    window.NORVA_DESKTOP = true;
    const order: string[] = [];
    let finishClose = () => {};
    vi.mocked(mailCache.closeDesktopCache).mockImplementation(
      () => new Promise<void>((resolve) => (finishClose = () => (order.push("closed"), resolve()))),
    );
    vi.mocked(mailCache.initDesktopCache).mockImplementation(async () => {
      order.push("init");
      return true;
    });
    const auth = useAuthStore();
    await auth.login(server().url, "ann", "ann-pass");
    order.length = 0;

    await auth.logout();
    expect(localStorage.getItem("zenro_server")).toBe(server().url);
    const signingIn = auth.login(server().url, "ann", "ann-pass");
    setTimeout(() => finishClose(), 200);
    expect(await signingIn).toBe(true);
    expect(order).toEqual(["closed", "init"]);
  });
});

describe("default server address", () => {
  it.each([
    ["https://mail.example.test/", "http://mail.example.test"],
    ["http://mail.example.test:8080//", "http://mail.example.test:8080"],
    ["not a url", "not a url"],
  ])("aligns %s to the page's scheme", (url, expected) => {
    expect(alignSchemeToPage(url)).toBe(expected);
  });

  it("prefers the page's configuration, then the stored server, then the page origin", () => {
    expect(getDefaultServerUrl()).toBe(window.location.origin);
    localStorage.setItem("zenro_server", "https://stored.example.test");
    expect(getDefaultServerUrl()).toBe("http://stored.example.test");
    window.NORVA_CONFIG = { serverUrl: "http://configured.example.test/" };
    expect(getDefaultServerUrl()).toBe("http://configured.example.test");
    delete window.NORVA_CONFIG;
  });
});
