import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { config } from "../../src/offline/config";
import { offlineMode } from "../../src/offline/gate";
import { tryOfflineBoot } from "../../src/offline/offlineBoot";
import { installFakeShell } from "../helpers/fakeShell";
import { useZenroServer } from "../helpers/zenroServer";

const { server } = useZenroServer();
let shell: ReturnType<typeof installFakeShell>;

const storeServer = (url: string) =>
  localStorage.setItem(
    "norva-desktop-credentials",
    JSON.stringify({ server: url, username: "ann" }),
  );

beforeEach(() => {
  shell = installFakeShell();
  config.enabled = true;
  localStorage.setItem("norva-offline-last-user", "ann");
});

afterEach(() => {
  shell.uninstall();
  config.enabled = false;
  server().resetSwitches();
  localStorage.clear();
  offlineMode.value = false;
});

// Each of these stops before the offline store is touched.
describe("the decision to start offline", () => {
  it.each([
    ["a 503 from the server's root", 503],
    ["the not-found page", null],
    ["a 200", 200],
  ])("boots normally on %s", async (_name, status) => {
    server().switches.rootStatus = status;
    storeServer(server().url);
    expect(await tryOfflineBoot()).toBe(false);
    const probe = shell.calls.find((c) => c.command === "proxy_fetch_status");
    expect(probe?.args).toMatchObject({ url: server().url + "/", method: "GET" });
    expect(offlineMode.value).toBe(false);
  });

  it("never starts offline while offline mode is off, even when forced", async () => {
    config.enabled = false;
    expect(await tryOfflineBoot({ force: true })).toBe(false);
    expect(shell.calls).toEqual([]);
  });

  it("without a stored server boots normally while the browser is online", async () => {
    expect(await tryOfflineBoot()).toBe(false);
    expect(shell.commands()).not.toContain("proxy_fetch_status");
  });

  it("without a stored user name leaves it to the sign-in screen", async () => {
    localStorage.removeItem("norva-offline-last-user");
    expect(await tryOfflineBoot({ force: true })).toBe(false);
    expect(shell.commands()).not.toContain("offline_set_current_user");
  });
});
