import { describe, expect, it, vi } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { releaseTab } from "../../src/core/resumeStore";
import { getSessionState } from "../../src/core/sessionState";
import { recordEvents, useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();

function newClient(onDisconnect = vi.fn()) {
  return initZENROClient({ baseUrl: server().url, onDisconnect });
}

const pollsSeen = () =>
  server().requests.filter((r) => r.method === "GET" && /^\/Session\/[^/]+\/$/.test(r.path));

describe("sign-in without a second factor", () => {
  it("opens the session, the web-interface session, the hub registration and the long poll", async () => {
    const client = newClient();
    const session = await client.login("ann", "ann-pass");
    expect(session).toEqual({
      urlID: expect.stringMatching(/^\w+$/),
      userName: "ann",
      realName: "Ann Example",
      x2authRequired: false,
      changePasswordRequired: false,
    });
    expect(client.isConnected()).toBe(true);
    expect(sessionStorage.getItem("norva-resume-urlid")).toBe(session.urlID);
    expect(localStorage.getItem("norva-resume-username")).toBe("ann");
    expect(server().hubCalls[0]).toEqual({
      path: "register",
      body: { account: "ann", sessionId: session.urlID },
    });
    expect(client.notifyRegistered).toBe(true);
    await waitFor(() => pollsSeen().length > 0, "the first long poll");
    await waitFor(() => client.getHttpSessionId() !== "", "the web-interface session");
    expect(server().webSessions.has(client.getHttpSessionId())).toBe(true);
    expect(sessionStorage.getItem("norva-resume-http-sid")).toBe(client.getHttpSessionId());

    const loginRequest = server().requests.find((r) => r.path === "/ZENROLogin/")!;
    expect(Object.fromEntries(new URLSearchParams(loginRequest.search))).toEqual({
      errorAsXML: "1",
      userName: "ann",
      password: "ann-pass",
      version: "6.1",
      x2auth: "1",
      canUpdatePwd: "1",
      clientName: "Norva",
    });
  });

  it("never writes the password, the session id or a one-time-code secret to the console", async () => {
    const lines: string[] = [];
    for (const level of ["log", "warn", "error", "info", "debug"] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) =>
        lines.push(args.map(String).join(" ")),
      );
    }
    localStorage.setItem("norva-debug-znro", "1");
    const client = newClient();
    const { urlID } = await client.login("ann", "ann-pass");
    await client.request("noop");
    const { secret, qrBase64 } = await client.totpGenerateSecret();
    await waitFor(() => pollsSeen().length > 0, "the long poll");
    await client.logout();
    const all = lines.join("\n");
    expect(all).not.toContain("ann-pass");
    expect(all).not.toContain(urlID);
    // The QR picture encodes the one-time-code secret.
    expect(all).not.toContain(secret);
    expect(all).not.toContain(qrBase64);
  });

  it.each([
    ["a rejected password", { rejectPassword: true }, "Password incorrect", true],
    ["another server error", { loginErrorText: "Mailbox is locked" }, "Mailbox is locked", false],
    [
      "errorNum 504",
      { loginErrorText: "Account suspended", loginErrorNum: 504 },
      "Account suspended",
      true,
    ],
  ])(
    "fails for %s, unrecoverable only when the credential was rejected",
    async (_name, switches, text, unrecoverable) => {
      Object.assign(server().switches, switches);
      const onDisconnect = vi.fn();
      const events = recordEvents("norva-zenro-session-unrecoverable");
      const client = newClient(onDisconnect);
      await expect(client.login("ann", "ann-pass")).rejects.toThrow(new Error(text));
      events.stop();
      expect(client.sessionUnrecoverable).toBe(unrecoverable);
      expect(events.seen).toEqual(
        unrecoverable
          ? [
              {
                name: "norva-zenro-session-unrecoverable",
                detail: { reason: "Login rejected: " + text, at: expect.any(Number) },
              },
            ]
          : [],
      );
      expect(onDisconnect).toHaveBeenCalledTimes(unrecoverable ? 1 : 0);
    },
  );

  it("gives up after 15 seconds without an answer", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    server().switches.hangMs = 20000;
    const attempt = newClient().login("ann", "ann-pass");
    const failed = expect(attempt).rejects.toThrow("Connection timed out — check server address");
    await vi.advanceTimersByTimeAsync(15000);
    await failed;
  });
});

describe("sign-in with a second factor", () => {
  it("waits for the second factor, sets up a one-time code and then starts the session", async () => {
    const client = newClient();
    const session = await client.login("bob", "bob-pass");
    expect(session.x2authRequired).toBe(true);
    expect(client.getX2AuthMethods()).toEqual([
      { key: "totp", humanName: "Authenticator app", icon: "totp" },
      {
        key: "email",
        humanTag: "mail",
        humanName: "E-mail code",
        address: ["b***@example.test", "bob@backup.test"],
      },
      { key: "sms", humanName: "Text message", address: "+1 555 0100" },
    ]);
    // Nothing of the session's background machinery starts before the second factor.
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(pollsSeen()).toHaveLength(0);
    expect(server().hubCalls).toHaveLength(0);
    expect(server().webSessions.size).toBe(0);

    await expect(client.x2AuthStart("email", 1)).resolves.toEqual({ background: true });
    await expect(client.x2AuthStart("totp")).rejects.toThrow("TOTP is not initialized yet");
    const { secret, qrBase64 } = await client.totpGenerateSecret();
    expect(secret).toBe("JBSWY3DPEHPK3PXP");
    expect(qrBase64).toMatch(/^iVBOR/);
    await expect(client.totpGetStatus()).resolves.toBe(false);
    await expect(client.totpSetSecret(secret, "000000")).rejects.toThrow(
      "Invalid verification code",
    );
    await client.totpSetSecret(secret, "246810");
    await expect(client.totpGetStatus()).resolves.toBe(true);
    await expect(client.x2AuthStart("totp")).resolves.toEqual({ user: true });
    await expect(client.x2AuthComplete("111111")).rejects.toThrow("Invalid verification code");
    await client.x2AuthComplete("246810");

    const x2Bodies = server()
      .syncBodies()
      .filter((b) => b.includes("x2Auth"));
    expect(x2Bodies[0]).toMatch(
      /^<ZENRO><x2AuthStart id="req_\d+" index="1">email<\/x2AuthStart><\/ZENRO>$/,
    );
    expect(x2Bodies.at(-1)).toMatch(
      /^<ZENRO><x2AuthComplete id="req_\d+">246810<\/x2AuthComplete><\/ZENRO>$/,
    );

    await client.completeLogin();
    expect(client.getX2AuthMethods()).toEqual([]);
    expect(client.session?.x2authRequired).toBe(false);
    expect(server().hubCalls.map((c) => c.path)).toEqual(["register"]);
    await waitFor(() => pollsSeen().length > 0, "the long poll after the second factor");
    expect(server().webSessions.size).toBe(0);
  });
});

describe("second factor against a failing server", () => {
  it.each([
    ["the session was dropped", (urlID: string) => server().dropSession(urlID), "HTTP 404"],
    ["the server is unavailable", () => void (server().switches.syncStatus = 503), "HTTP 503"],
  ])("fails both steps with the HTTP text when %s", async (_name, breakIt, text) => {
    const client = newClient();
    const { urlID } = await client.login("bob", "bob-pass");
    breakIt(urlID);
    await expect(client.x2AuthStart("totp")).rejects.toThrow(new Error(text));
    await expect(client.x2AuthComplete("000000")).rejects.toThrow(new Error(text));
  });
});

describe("resume after reload", () => {
  async function signInAndReload() {
    const first = newClient();
    const session = await first.login("ann", "ann-pass");
    await waitFor(() => first.getHttpSessionId() !== "", "the web-interface session");
    const httpSid = first.getHttpSessionId();
    first.intentionalLogout = true;
    // The page goes away without logging out; a reloaded page owns no tab.
    first.session = null;
    releaseTab();
    return { urlID: session.urlID, httpSid, reloaded: newClient() };
  }

  it("resumes the stored session and starts it again", async () => {
    const { urlID, httpSid, reloaded } = await signInAndReload();
    server().hubCalls.length = 0;
    const resumed = await reloaded.resumeSession();
    expect(resumed).toEqual({
      urlID,
      userName: "ann",
      x2authRequired: false,
      changePasswordRequired: false,
    });
    expect(reloaded.getHttpSessionId()).toBe(httpSid);
    expect(server().syncBodies().at(-1)).toBe('<ZENRO><noop id="resume_test"/></ZENRO>');
    expect(server().hubCalls.map((c) => c.path)).toEqual(["register"]);
  });

  it("refuses a session this tab already said bye to, and forgets it", async () => {
    const { urlID, reloaded } = await signInAndReload();
    sessionStorage.setItem("norva-tab-bye-sent", urlID);
    await expect(reloaded.resumeSession()).resolves.toBeNull();
    expect(sessionStorage.getItem("norva-resume-urlid")).toBeNull();
    expect(sessionStorage.getItem("norva-resume-http-sid")).toBeNull();
  });

  it("refuses a session another tab owns", async () => {
    const { urlID, reloaded } = await signInAndReload();
    const otherTab = new BroadcastChannel("norva-tab-session");
    otherTab.onmessage = (event: MessageEvent<{ q?: string; urlID?: string } | null>) => {
      if (event.data?.q === "who" && event.data.urlID === urlID)
        otherTab.postMessage({ a: "mine", urlID });
    };
    sessionStorage.setItem("norva-tab-logged-in", "1");
    sessionStorage.setItem("norva-wopi-u", "ann");
    try {
      await expect(reloaded.resumeSession()).resolves.toBeNull();
    } finally {
      otherTab.close();
    }
    expect(sessionStorage.getItem("norva-resume-urlid")).toBeNull();
    expect(sessionStorage.getItem("norva-tab-logged-in")).toBeNull();
    expect(sessionStorage.getItem("norva-wopi-u")).toBeNull();
  });

  it.each([
    [
      "the server answers an errorText",
      (urlID: string) => {
        server().switches.opErrorText.noop = "Session is closing";
        return urlID;
      },
    ],
    [
      "the server answers a bye",
      (urlID: string) => {
        server().handlers.noop = ({ id }: { id: string }) => `<bye id="${id}"/>`;
        return urlID;
      },
    ],
    [
      "the server dropped the session",
      (urlID: string) => {
        server().dropSession(urlID);
        return urlID;
      },
    ],
  ])("gives null when %s, keeping the stored keys", async (_name, breakIt) => {
    const { urlID, reloaded } = await signInAndReload();
    breakIt(urlID);
    await expect(reloaded.resumeSession()).resolves.toBeNull();
    expect(sessionStorage.getItem("norva-resume-urlid")).toBe(urlID);
    expect(reloaded.isConnected()).toBe(false);
  });

  it("gives null without a stored session", async () => {
    await expect(newClient().resumeSession()).resolves.toBeNull();
    expect(server().requests).toHaveLength(0);
  });
});

describe("logout", () => {
  it("says bye, leaves the hub and the web-interface session and forgets everything", async () => {
    const client = newClient();
    const { urlID } = await client.login("ann", "ann-pass");
    await waitFor(() => client.getHttpSessionId() !== "", "the web-interface session");
    const httpSid = client.getHttpSessionId();
    client.createCalendarHandle("Calendar");
    document.cookie = "OvkrootWebUser=abc; path=/";
    await client.logout();

    const bodies = server().syncBodies();
    expect(bodies.at(-2)).toMatch(/^<ZENRO><bye id="req_\d+"\/><\/ZENRO>$/);
    expect(bodies.at(-1)).toBe('<ZENRO><bye id="logout"/></ZENRO>');
    expect(server().sessions.has(urlID)).toBe(false);
    expect(server().hubCalls.at(-1)).toEqual({ path: "unregister", body: { sessionId: urlID } });
    await waitFor(() => !server().webSessions.has(httpSid), "the web-interface bye");
    expect(client.isConnected()).toBe(false);
    expect(client.getHttpSessionId()).toBe("");
    expect([client.requestId, client.calendarHandleCounter, client.asyncAckSeq]).toEqual([0, 0, 0]);
    expect(client.notifyRegistered).toBe(false);
    expect(sessionStorage.getItem("norva-resume-urlid")).toBeNull();
    expect(localStorage.getItem("norva-resume-username")).toBeNull();
    expect(document.cookie).not.toContain("OvkrootWebUser=abc");
    expect(getSessionState()).toBe("disconnected");
  });

  it("gives up on a server that does not answer and still cleans up", async () => {
    const client = newClient();
    const { urlID } = await client.login("ann", "ann-pass");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    server().switches.hangMs = 30000;
    let settled = false;
    const done = client.logout().then(() => (settled = true));
    // Well before the server would answer.
    for (let waited = 0; !settled && waited < 20000; waited += 250)
      await vi.advanceTimersByTimeAsync(250);
    await done;
    const byes = server()
      .syncBodies()
      .filter((b) => b.includes("<bye"));
    expect(byes).toEqual([
      expect.stringMatching(/<bye id="req_\d+"\/>/),
      '<ZENRO><bye id="logout"/></ZENRO>',
    ]);
    expect(server().sessions.has(urlID)).toBe(true);
    expect(client.isConnected()).toBe(false);
    expect(sessionStorage.getItem("norva-resume-urlid")).toBeNull();
    expect(client.requestId).toBe(0);
  });

  it("clears the stored keys even without a session", async () => {
    sessionStorage.setItem("norva-resume-urlid", "old");
    sessionStorage.setItem("norva-resume-http-sid", "oldweb");
    localStorage.setItem("norva-resume-username", "ann");
    const client = newClient();
    client.requestId = 5;
    await client.logout();
    expect(sessionStorage.length).toBe(0);
    expect(localStorage.getItem("norva-resume-username")).toBeNull();
    expect(client.requestId).toBe(0);
    expect(server().requests).toHaveLength(0);
  });
});

describe("test server control", () => {
  it("takes switches over HTTP, for pages that cannot reach its object", async () => {
    const response = await fetch(server().url + "/__control/switches", {
      method: "POST",
      body: JSON.stringify({ rejectPassword: true }),
    });
    expect(response.status).toBe(200);
    await expect(newClient().login("ann", "ann-pass")).rejects.toThrow("Password incorrect");
  });

  it("takes no switches from a page of another site", async () => {
    const response = await fetch(server().url + "/__control/switches", {
      method: "POST",
      headers: { Origin: "http://elsewhere.test" },
      body: JSON.stringify({ rejectPassword: true }),
    });
    expect(response.status).toBe(403);
    expect(response.headers.get("Access-Control-Allow-Origin")).toBeNull();
    expect(server().switches.rejectPassword).toBe(false);
  });
});
