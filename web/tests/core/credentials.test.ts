import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../helpers/fakeShell";

type Credentials = typeof import("../../src/core/credentials");

/** The module as a new page has it: nothing in memory. */
async function newPage(): Promise<Credentials> {
  vi.resetModules();
  return import("../../src/core/credentials");
}

/** A shell whose credential commands work on an in-memory secret store. */
function shellWithSecretStore() {
  const shell = installFakeShell();
  const secrets = new Map<string, string>();
  shell.answer(
    "store_credential",
    ({ key, value }) => void secrets.set(String(key), String(value)),
  );
  shell.answer("get_credential", ({ key }) => secrets.get(String(key)) ?? "");
  shell.answer("delete_credential", ({ key }) => void secrets.delete(String(key)));
  return { shell, secrets };
}

/** Every value in web storage, to prove the password is not there. */
function webStorageText(): string {
  const all: string[] = [];
  for (const store of [localStorage, sessionStorage]) {
    for (let i = 0; i < store.length; i++) all.push(store.key(i)!, store.getItem(store.key(i)!)!);
  }
  return all.join("\n");
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const SERVER = "https://mail.example.test";

let uninstall: (() => void) | null = null;
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  for (const level of ["log", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  uninstall?.();
  uninstall = null;
  delete window.NORVA_DESKTOP;
  vi.restoreAllMocks();
});

describe("stored credentials in the shell", () => {
  it("keeps a persistent password only in the secret store, across logout, until forgotten", async () => {
    const { shell, secrets } = shellWithSecretStore();
    uninstall = shell.uninstall;
    let page = await newPage();
    expect(page.getPasswordMode()).toBe("persistent");
    page.storeCredentials(SERVER, "ann", "s3cret-pw");
    await settle();
    expect(secrets.get("norva-password")).toBe("s3cret-pw");
    expect(webStorageText()).not.toContain("s3cret-pw");
    expect(page.getStoredCredentials()).toEqual({
      server: SERVER,
      username: "ann",
      password: "s3cret-pw",
    });
    expect(page.canAutoRelogin()).toBe(true);

    page.clearStoredCredentials();
    await settle();
    expect(page.getStoredCredentials()).toBeNull();
    expect(secrets.get("norva-password")).toBe("s3cret-pw");

    page = await newPage();
    expect(page.getStoredCredentials()).toBeNull();
    await page.preloadCredentials();
    expect(page.getStoredCredentials()).toEqual({
      server: SERVER,
      username: "ann",
      password: "s3cret-pw",
    });

    page.clearAllCredentials();
    await settle();
    expect(secrets.has("norva-password")).toBe(false);
    expect(page.getStoredLogin()).toBeNull();
    expect(page.getStoredCredentials()).toBeNull();
  });

  it("keeps a session password in memory only, and forgets it when the mode changes", async () => {
    const { shell, secrets } = shellWithSecretStore();
    uninstall = shell.uninstall;
    const page = await newPage();
    secrets.set("norva-password", "old");
    page.setPasswordMode("session");
    await settle();
    expect(secrets.has("norva-password")).toBe(false);
    page.storeCredentials(SERVER, "ann", "s3cret-pw");
    await settle();
    expect(shell.commands()).not.toContain("store_credential");
    expect(webStorageText()).not.toContain("s3cret-pw");
    expect(page.getStoredCredentials()?.password).toBe("s3cret-pw");
    page.setPasswordMode("persistent");
    expect(page.getStoredCredentials()).toBeNull();
    expect(page.getStoredLogin()).toEqual({ server: SERVER, username: "ann" });
  });

  it("keeps no password in mode none", async () => {
    const { shell, secrets } = shellWithSecretStore();
    uninstall = shell.uninstall;
    const page = await newPage();
    page.setPasswordMode("none");
    page.storeCredentials(SERVER, "ann", "s3cret-pw");
    await settle();
    expect(secrets.size).toBe(0);
    expect(page.getStoredCredentials()).toBeNull();
    expect(page.canAutoRelogin()).toBe(false);
    expect(page.getStoredLogin()).toEqual({ server: SERVER, username: "ann" });
  });

  it.each([
    [
      "the check answers false",
      (shell: ReturnType<typeof installFakeShell>) =>
        shell.answer("verify_user_presence", () => false),
    ],
    [
      "the check fails",
      (shell: ReturnType<typeof installFakeShell>) =>
        shell.fail("verify_user_presence", "no agent"),
    ],
  ])("reads no secret when presence is required and %s", async (_case, arrange) => {
    const { shell, secrets } = shellWithSecretStore();
    uninstall = shell.uninstall;
    arrange(shell);
    secrets.set("norva-password", "s3cret-pw");
    localStorage.setItem(
      "norva-desktop-credentials",
      JSON.stringify({ server: SERVER, username: "ann" }),
    );
    sessionStorage.setItem("norva-wopi-u", "ann");
    localStorage.setItem("norva-ui-prefs-ann", JSON.stringify({ desktopBiometricUnlock: true }));
    const page = await newPage();
    await page.preloadCredentials();
    expect(shell.calls.find((c) => c.command === "verify_user_presence")?.args).toEqual({
      reason: "Unlock norva",
    });
    expect(shell.commands()).not.toContain("get_credential");
    expect(page.getStoredCredentials()).toBeNull();
  });

  it("reads the secret once presence is confirmed", async () => {
    const { shell, secrets } = shellWithSecretStore();
    uninstall = shell.uninstall;
    shell.answer("verify_user_presence", () => true);
    secrets.set("norva-password", "s3cret-pw");
    localStorage.setItem(
      "norva-desktop-credentials",
      JSON.stringify({ server: SERVER, username: "ann" }),
    );
    localStorage.setItem("norva-ui-prefs-last", JSON.stringify({ desktopBiometricUnlock: true }));
    const page = await newPage();
    await page.preloadCredentials();
    expect(shell.commands()).toEqual(["verify_user_presence", "get_credential"]);
    expect(page.getStoredCredentials()?.password).toBe("s3cret-pw");
  });

  it("logs a failing secret store and answers no password", async () => {
    const { shell } = shellWithSecretStore();
    uninstall = shell.uninstall;
    shell.fail("get_credential", "secret service unavailable");
    shell.fail("store_credential", "secret service unavailable");
    localStorage.setItem(
      "norva-desktop-credentials",
      JSON.stringify({ server: SERVER, username: "ann" }),
    );
    const page = await newPage();
    await page.preloadCredentials();
    expect(page.getStoredCredentials()).toBeNull();
    page.storeCredentials(SERVER, "ann", "pw");
    await settle();
    expect(console.error).toHaveBeenCalled();
    expect(page.getStoredCredentials()?.password).toBe("pw");
  });

  it("is what the client core's re-login reads", async () => {
    const { shell } = shellWithSecretStore();
    uninstall = shell.uninstall;
    const page = await newPage();
    const { clientServices } = await import("../../src/core/services");
    page.storeCredentials(SERVER, "ann", "pw");
    expect(clientServices().getStoredCredentials()).toEqual(page.getStoredCredentials());
  });
});

describe("stored credentials outside the shell", () => {
  it("keeps nothing in a plain browser", async () => {
    const page = await newPage();
    expect(page.getPasswordMode()).toBe("none");
    page.storeCredentials(SERVER, "ann", "pw");
    expect(localStorage.length).toBe(0);
    expect(page.getStoredCredentials()).toBeNull();
    expect(await page.listInstalledPrograms()).toEqual([]);
    expect(await page.browseForProgram()).toBe("");
  });

  it("keeps a session password in desktop mode", async () => {
    window.NORVA_DESKTOP = true;
    const page = await newPage();
    expect(page.getPasswordMode()).toBe("session");
    page.storeCredentials(SERVER, "ann", "pw");
    expect(page.getStoredCredentials()).toEqual({
      server: SERVER,
      username: "ann",
      password: "pw",
    });
    expect(webStorageText()).not.toContain('"pw"');
  });
});

describe("desktop settings", () => {
  it.each([
    ["report.PDF", [{ extension: "pdf", program: "firefox", customPath: "" }], "system", "firefox"],
    ["Makefile", [{ extension: "makefile", program: "edge", customPath: "" }], "system", "msedge"],
    ["a.tar.gz", [{ extension: "tar.gz", program: "chrome", customPath: "" }], "system", "system"],
    ["notes.txt", [{ extension: "txt", program: "custom", customPath: "" }], "chrome", "system"],
    [
      "notes.txt",
      [{ extension: "TXT", program: "custom", customPath: "/usr/bin/gedit" }],
      "system",
      "/usr/bin/gedit",
    ],
    ["photo.jpg", [], "custom", "/opt/viewer"],
    ["photo.jpg", [], "chrome", "chrome"],
  ])("opens %s with the right program (%#)", async (file, overrides, handler, expected) => {
    const page = await newPage();
    page.saveDesktopSettings({
      defaultFileHandler: handler as "system",
      customDefaultPath: handler === "custom" ? "/opt/viewer" : "",
      fileTypeOverrides: overrides as never,
    });
    expect(page.getFileOpenProgram(file)).toBe(expected);
  });

  it("falls back to the defaults for an unreadable value", async () => {
    localStorage.setItem("norva-desktop-settings", "{oops");
    const page = await newPage();
    expect(page.loadDesktopSettings()).toEqual(page.getDefaultDesktopSettings());
    expect(console.error).toHaveBeenCalledWith(
      "[Desktop Settings] Failed to load settings:",
      expect.anything(),
    );
  });

  it("keeps the installed programs for the page and drops them on refresh or failure", async () => {
    const shell = installFakeShell();
    uninstall = shell.uninstall;
    let listed = 0;
    shell.answer("list_installed_programs", () => [{ name: "Editor", n: ++listed }]);
    shell.answer("browse_for_program", () => "/usr/bin/editor");
    const page = await newPage();
    expect(await page.listInstalledPrograms()).toEqual([{ name: "Editor", n: 1 }]);
    expect(await page.listInstalledPrograms()).toEqual([{ name: "Editor", n: 1 }]);
    expect(await page.listInstalledPrograms(true)).toEqual([{ name: "Editor", n: 2 }]);
    expect(
      shell.calls.filter((c) => c.command === "list_installed_programs").map((c) => c.args),
    ).toEqual([{ refresh: false }, { refresh: true }]);
    shell.fail("list_installed_programs", "no desktop database");
    expect(await page.listInstalledPrograms(true)).toEqual([]);
    expect(await page.browseForProgram()).toBe("/usr/bin/editor");
    shell.fail("browse_for_program", "dialog failed");
    expect(await page.browseForProgram()).toBe("");
  });
});
