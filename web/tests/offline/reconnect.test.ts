import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isCredentialRejection, reconnectDelay } from "../../src/offline/reconnect";
import { installFakeShell } from "../helpers/fakeShell";

describe("the reconnect rules", () => {
  it.each([
    [1, 15_000],
    [2, 30_000],
    [3, 60_000],
    [4, 120_000],
    [5, 300_000],
    [9, 300_000],
  ])("after %i failed logins waits %i ms", (failures, ms) => {
    expect(reconnectDelay(failures)).toBe(ms);
  });

  it.each([
    ["HTTP 401", true],
    ["403 Forbidden", true],
    ["Authentication failed", true],
    ["Invalid user name or PASSWORD", true],
    ["invalid user", true],
    ["password invalid", false],
    ["Session expired", false],
    ["connection refused", false],
  ])("%s rejects the credentials: %s", (message, rejected) => {
    expect(isCredentialRejection(message)).toBe(rejected);
  });
});

describe("the reconnect probe", () => {
  let shell: ReturnType<typeof installFakeShell>;
  let status: number | null;
  const login = vi.fn<(server: string, user: string, password: string) => Promise<boolean>>();
  const creds = { server: "http://zenro.test", username: "ann", password: "s3cret" };
  let busy = false;

  async function install(credentials: () => typeof creds | null = () => creds) {
    vi.resetModules();
    const { installReconnectProbe } = await import("../../src/offline/reconnect");
    const { offlineMode } = await import("../../src/offline/gate");
    const { config } = await import("../../src/offline/config");
    // Verbose logging on: the password must stay out of every line even so.
    config.verboseLog = true;
    offlineMode.value = true;
    installReconnectProbe({ credentials, login, loginRunning: () => busy });
    return offlineMode;
  }

  /** The probes sent so far. */
  const probes = () => shell.calls.filter((c) => c.command === "proxy_fetch_status");

  beforeEach(() => {
    vi.useFakeTimers();
    status = null;
    busy = false;
    login.mockReset();
    shell = installFakeShell();
    shell.answer("proxy_fetch_status", () => {
      if (status === null) throw new Error("connection refused");
      return { status, body: "" };
    });
  });

  afterEach(() => {
    shell.uninstall();
    vi.useRealTimers();
  });

  it("probes after 5 s, every 15 s while the server does not answer, and signs in once it does", async () => {
    const offlineMode = await install();
    await vi.advanceTimersByTimeAsync(4_900);
    expect(probes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(probes()).toHaveLength(1);
    expect(probes()[0].args).toMatchObject({ url: "http://zenro.test/", method: "GET" });

    status = 500;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(probes()).toHaveLength(2);
    expect(login).not.toHaveBeenCalled();

    status = 401;
    login.mockResolvedValue(true);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(login).toHaveBeenCalledWith("http://zenro.test", "ann", "s3cret");
    expect(offlineMode.value).toBe(false);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(probes()).toHaveLength(3);
  });

  it("backs off by failed logins, counting a login past its deadline as failed", async () => {
    status = 200;
    login.mockResolvedValueOnce(false);
    login.mockImplementationOnce(() => new Promise(() => {}));
    login.mockRejectedValueOnce(new Error("Session expired"));
    login.mockResolvedValue(true);
    const offlineMode = await install();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(login).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(login).toHaveBeenCalledTimes(2);
    // The hanging login: 30 s deadline, then 30 s for the second failure.
    await vi.advanceTimersByTimeAsync(59_000);
    expect(login).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(login).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(login).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(login).toHaveBeenCalledTimes(4);
    expect(offlineMode.value).toBe(false);
  });

  it("gives up for good when the credentials are rejected, without logging the password", async () => {
    status = 200;
    login.mockRejectedValue(new Error("Authentication failed"));
    const logged: unknown[] = [];
    const spies = (["log", "info", "warn", "error", "debug"] as const).map((level) =>
      vi.spyOn(console, level).mockImplementation((...args) => void logged.push(...args)),
    );
    const offlineMode = await install();
    await vi.advanceTimersByTimeAsync(5_000);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(login).toHaveBeenCalledTimes(1);
    expect(offlineMode.value).toBe(true);
    expect(logged.join(" ")).toContain("credentials rejected — giving up");
    expect(JSON.stringify(logged.map(String))).not.toContain("s3cret");
    spies.forEach((spy) => spy.mockRestore());
  });

  it("waits while another sign-in runs, checking every second", async () => {
    status = 200;
    login.mockResolvedValue(true);
    busy = true;
    await install();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(probes()).toHaveLength(0);
    busy = false;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(login).toHaveBeenCalledTimes(1);
  });

  it("waits a minute while no complete credentials are stored", async () => {
    let stored: typeof creds | null = null;
    await install(() => stored);
    await vi.advanceTimersByTimeAsync(5_000);
    stored = { ...creds, password: "" };
    await vi.advanceTimersByTimeAsync(59_000);
    expect(probes()).toHaveLength(0);
    stored = creds;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(probes()).toHaveLength(1);
  });
});
