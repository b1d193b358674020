import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { peerRequest } from "../../../testing/zenro-server/peerRequest.mjs";
import { startWopiBridgeStub } from "../../../testing/zenro-server/wopiBridgeStub.mjs";
import { runCleanups } from "../../src/core/cleanup";
import { debugControl, redactSecrets } from "../../src/core/debugLog";
import { clearPrefsCache, readPrefs, updateCachedPref } from "../../src/core/prefs";
import {
  canOpenInCollabora,
  initCollabora,
  isCollaboraEnabled,
  setWopiCredentials,
  openAttachmentInCollabora,
  openFileInCollabora,
} from "../../src/files/documentEditing";
import { closeSession } from "../../src/files/documentEditor/editors";
import { imapApi } from "../../src/mail/imap/imapApi";
import { composers, createComposer, resetComposers } from "../../src/mail/compose/registry";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer, waitFor } from "../helpers/zenroServer";
import { signIn } from "./storageSession";

const { server } = useZenroServer();
useEngine();
afterEach(async () => {
  await runCleanups();
  clearPrefsCache();
  document.body.innerHTML = "";
});

const EDITOR = "http://127.0.0.1:9980";
const Q1 = Buffer.from("Q1 sheet bytes");
const node = (path: string) => server().files.node("ann", path);
const text = (path: string) => Buffer.from(node(path)!.bytes).toString();
const tempFiles = () =>
  [...server().files.nodes("ann").keys()].filter((p) => p.startsWith("/private/$CollaboraTemp/"));

function logged(): string[] {
  const spies = [console.log, console.warn, console.error].map((fn) => vi.mocked(fn));
  return spies.flatMap((spy) => spy.mock.calls.map((args) => args.map(String).join(" ")));
}

/** Signs in and sets the editor's preferences. */
async function configure(prefs: Record<string, string>) {
  await signIn(server());
  await readPrefs();
  for (const [name, value] of Object.entries(prefs)) updateCachedPref(name, value);
}

async function gatewayMode() {
  await configure({ CollaboraUrl: EDITOR + "/", WopiGatewayEnabled: " On " });
  server().files.put("ann", "/private", null);
  server().files.put("ann", "/docs", null);
  server().files.put("ann", "/docs/Q1.xlsx", Q1);
  await initCollabora();
}

const overlay = () => document.querySelector<HTMLElement>(".collabora-overlay")!;
const frame = () => overlay().querySelector("iframe")!;
const status = () => overlay().querySelector(".collabora-status")!.textContent;
const button = (label: string) =>
  [...overlay().querySelectorAll("button")].find((b) => b.textContent?.includes(label));

/** A message as the editor frame posts it. */
function fromFrame(message: object, source: Window | null = frame().contentWindow) {
  window.dispatchEvent(new MessageEvent("message", { data: JSON.stringify(message), source }));
}

/** The editor writes its changed bytes over the temporary copy, as PutFile does. */
async function editorPuts(bytes: string) {
  const params = new URL(frame().src).searchParams;
  const src = params.get("WOPISrc")!;
  const token = params.get("access_token")!;
  const response = await fetch(`${src}/contents?access_token=${encodeURIComponent(token)}`, {
    method: "POST",
    body: bytes,
  });
  expect(response.status).toBe(200);
}

describe("configuration", () => {
  it("opens supported names only while an editor address is configured", async () => {
    const names: Array<[string, boolean]> = [
      ["Report.DOCX", true],
      ["notes.txt", false],
      ["slides.odp", true],
      ["archive", false],
    ];
    await configure({});
    await initCollabora();
    for (const [name] of names) expect(canOpenInCollabora(name)).toBe(false);
    updateCachedPref("CollaboraUrl", EDITOR);
    updateCachedPref("WopiGatewayEnabled", "yes");
    await initCollabora();
    for (const [name, expected] of names) expect(canOpenInCollabora(name), name).toBe(expected);
    expect(isCollaboraEnabled()).toBe(true);
  });

  it.each([
    [{}, "No CollaboraUrl configured, Collabora disabled"],
    [
      { CollaboraUrl: EDITOR },
      "No WopiBridgeUrl configured and gateway disabled, Collabora disabled",
    ],
    [
      { CollaboraUrl: EDITOR, WopiGatewayEnabled: "no", WopiBridgeUrl: "http://bridge.test" },
      "WopiBridgeUrl is not https, Collabora disabled",
    ],
  ])("stays disabled with %o", async (prefs, text) => {
    await configure(prefs);
    await initCollabora();
    expect(isCollaboraEnabled()).toBe(false);
    expect(logged().some((line) => line.endsWith(text))).toBe(true);
  });
});

describe("bridge registration", () => {
  it("keeps the bridge password out of the protocol log and disables on failure", async () => {
    await configure({ CollaboraUrl: EDITOR, WopiBridgeUrl: "https://127.0.0.1:1/" });
    setWopiCredentials("ann", 'bridge-"secret');
    debugControl.on();
    try {
      await initCollabora();
    } finally {
      debugControl.off();
    }
    expect(isCollaboraEnabled()).toBe(false);
    const lines = logged();
    expect(lines.some((l) => l.includes("retrieveURL"))).toBe(true);
    expect(lines.some((l) => l.includes("[ERROR] Bridge registration failed: "))).toBe(true);
    expect(JSON.stringify(lines)).not.toContain("secret");
    expect(redactSecrets('{"username":"u","password":"p\\"q"}')).toBe(
      '{"username":"u","password":"***"}',
    );
  });
});

describe("editing a storage file in gateway mode", () => {
  beforeEach(gatewayMode);

  it("locks, copies, loads the editor, saves back and closes", async () => {
    const id = await openFileInCollabora("/docs/Q1.xlsx");
    expect(id).toMatch(/^cs-\d+-[0-9a-z]{9}$/);
    expect(node("/docs/Q1.xlsx")!.lock?.user).toBe("ann");
    const [temp] = tempFiles();
    expect(temp).toMatch(/^\/private\/\$CollaboraTemp\/\d+_Q1\.xlsx$/);
    const url = new URL(frame().src);
    expect(url.origin + url.pathname).toBe(`${EDITOR}/browser/dist/cool.html`);
    expect([...url.searchParams.keys()]).toEqual(["WOPISrc", "access_token", "permission", "lang"]);
    expect(url.searchParams.get("permission")).toBe("edit");
    expect(status()).toBe("Loading...");

    frame().dispatchEvent(new Event("load"));
    expect(status()).toBe("Ready");
    fromFrame({ MessageId: "App_LoadingStatus", Values: { Status: "Document_Loaded" } });
    expect(status()).toBe("Editing");

    await editorPuts("edited sheet");
    button("Save")!.click();
    expect(status()).toBe("Saving...");
    fromFrame({ MessageId: "Action_Save_Resp", Values: { success: true } });
    await waitFor(() => status() === "Saved!", "saved");
    expect(text("/docs/Q1.xlsx")).toBe("edited sheet");
    await waitFor(() => status() === "Editing", "editing again", 5000);

    const removed = vi.spyOn(window, "removeEventListener");
    button("Close")!.click();
    await waitFor(() => tempFiles().length === 0 && !node("/docs/Q1.xlsx")!.lock, "closed");
    expect(document.querySelector(".collabora-overlay")).toBeNull();
    expect(removed.mock.calls.map((c) => c[0])).toContain("message");
  });

  it("ignores messages from a frame that is no open session's", async () => {
    await openFileInCollabora("/docs/Q1.xlsx");
    const stranger = document.createElement("iframe");
    document.body.appendChild(stranger);
    fromFrame(
      { MessageId: "App_LoadingStatus", Values: { Status: "Document_Loaded" } },
      stranger.contentWindow,
    );
    fromFrame({ MessageId: "App_LoadingStatus", Values: { Status: "Document_Loaded" } }, null);
    expect(status()).toBe("Loading...");
  });

  it("copies back after the save wait runs out when the editor never confirms", async () => {
    await openFileInCollabora("/docs/Q1.xlsx");
    await editorPuts("unconfirmed edit");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    button("Save")!.click();
    await vi.advanceTimersByTimeAsync(14_900);
    expect(text("/docs/Q1.xlsx")).toBe(Q1.toString());
    await vi.advanceTimersByTimeAsync(200);
    vi.useRealTimers();
    await waitFor(() => text("/docs/Q1.xlsx") === "unconfirmed edit", "copied");
    expect(logged().some((l) => l.includes("Save: flush timeout, continuing anyway"))).toBe(true);
  });

  it.each([
    [false, "cancelled (file locked)"],
    [true, null],
  ])("asks before opening a file another user locked (accept: %s)", async (accept, failure) => {
    node("/docs/Q1.xlsx")!.lock = {
      user: "bob",
      owner: "bob@example.test",
      token: "opaquelocktoken:bob",
      timeTill: "20990101T000000",
    };
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(accept);
    const opening = openFileInCollabora("/docs/Q1.xlsx");
    if (failure) await expect(opening).rejects.toThrow(failure);
    else await opening;
    expect(confirm).toHaveBeenCalledWith(
      "Q1.xlsx is being edited by bob@example.test. Open read-only?",
    );
    if (accept) {
      expect(button("Save As")).toBeDefined();
      expect([...overlay().querySelectorAll("button")].map((b) => b.textContent)).not.toContain(
        "Save",
      );
    } else expect(tempFiles()).toEqual([]);
  });
});

describe("the tabs bar", () => {
  beforeEach(gatewayMode);
  afterEach(() => resetComposers());

  it("shows minimised editors and composers, restores on a click and closes on ×", async () => {
    server().files.put("ann", "/docs/<b>x<b>.docx", Q1);
    const first = await openFileInCollabora("/docs/<b>x<b>.docx");
    await openFileInCollabora("/docs/Q1.xlsx");
    for (const el of document.querySelectorAll<HTMLElement>(".collabora-overlay"))
      [...el.querySelectorAll("button")].find((b) => b.textContent?.includes("Minimize"))!.click();
    const composer = createComposer({
      title: "compose.newMessage",
      draft: { to: ["bob@example.test"], cc: [], bcc: [], subject: "", body: "" },
    });
    composer.isMinimized = true;
    const tabs = () =>
      [...document.querySelectorAll<HTMLElement>(".collabora-tabs .collabora-tab")].map(
        (tab) => tab.querySelector(".collabora-tab-title")!.textContent,
      );
    await waitFor(() => tabs().length === 3, "three tabs");
    expect(tabs()).toEqual(["<b>x<b>.docx", "Q1.xlsx", "New Message: bob@example.test"]);
    expect(document.querySelector(".collabora-tabs b")).toBeNull();

    document.querySelector<HTMLElement>(`.collabora-tab[data-id="${first}"]`)!.click();
    const restored = document.querySelector<HTMLElement>(
      `.collabora-overlay[data-session="${first}"]`,
    )!;
    expect(restored.style.display).toBe("");
    expect(tabs()).toEqual(["Q1.xlsx", "New Message: bob@example.test"]);

    document
      .querySelector<HTMLElement>('.collabora-tab[data-kind="composer"] .collabora-tab-close')!
      .click();
    expect(composers).toEqual([]);
    await waitFor(() => tabs().length === 1, "composer tab gone");
    document.querySelector<HTMLElement>(".collabora-tab .collabora-tab-close")!.click();
    await waitFor(() => tabs().length === 0 && tempFiles().length === 1, "editor closed");
  });
});

describe("open failures", () => {
  beforeEach(gatewayMode);

  it.each([
    ["401", "WOPI gateway: session expired — please sign in again"],
    ["404", "WOPI gateway: file not found or no access"],
    ["500", `WOPI gateway open failed: HTTP 500 ${"E".repeat(200)}`],
    ["malformed", "WOPI gateway: malformed open response"],
  ] as const)("reports the gateway's %s", async (answer, text) => {
    server().switches.wopiGateway = answer;
    await expect(openFileInCollabora("/docs/Q1.xlsx")).rejects.toThrow(
      new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`),
    );
    await waitFor(() => !node("/docs/Q1.xlsx")!.lock, "lock released");
  });

  it("opens an external IMAP account's attachment read-only", async () => {
    const fetch = vi
      .spyOn(imapApi, "getAttachmentBase64")
      .mockResolvedValue({ data_base64: Q1.toString("base64"), size: Q1.length });
    await openAttachmentInCollabora("__imap__/acct/INBOX/Reports", 7, "2", "Q1.xlsx");
    expect(fetch).toHaveBeenCalledWith("acct", "INBOX/Reports", "7", "2");
    const [temp] = tempFiles();
    expect(text(temp)).toBe(Q1.toString());
    expect(overlay().querySelector(".collabora-icon")!.textContent).toBe("\u{1F4CE}");
    expect([...overlay().querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "\u25BC Minimize",
      "Save to Files...",
      "Close",
    ]);
    expect(new URL(frame().src).searchParams.get("permission")).toBe("readonly");
  });

  it("refuses types the editor does not open and malformed IMAP folders", async () => {
    await expect(openFileInCollabora("/docs/notes.txt")).rejects.toThrow(
      "Not a supported Office document",
    );
    await expect(openAttachmentInCollabora("__imap__/acct", 4, "2", "a.docx")).rejects.toThrow(
      "Malformed IMAP folder path: __imap__/acct",
    );
  });
});

describe("bridge mode against the stub bridge", () => {
  let bridge: Awaited<ReturnType<typeof startWopiBridgeStub>>;
  beforeAll(async () => {
    bridge = await startWopiBridgeStub({ zenroUrl: server().url });
  });
  afterAll(() => bridge.close());
  beforeEach(async () => {
    server().switches.retrieveCa = bridge.ca;
    bridge.requests.length = 0;
    bridge.invalidate();
    await configure({ CollaboraUrl: EDITOR, WopiBridgeUrl: bridge.url + "/" });
    server().files.put("ann", "/docs", null);
    server().files.put("ann", "/docs/Q1.xlsx", Q1);
  });

  const bridgeCalls = () => bridge.requests.map((r) => r.path);
  const frameToken = () => new URL(frame().src).searchParams.get("access_token");

  /** The editor's PutFile through the bridge. */
  async function putThroughBridge(bytes: string) {
    const params = new URL(frame().src).searchParams;
    const token = encodeURIComponent(params.get("access_token")!);
    const answer = await peerRequest(`${params.get("WOPISrc")}/contents?access_token=${token}`, {
      method: "POST",
      body: bytes,
      ca: bridge.ca,
    });
    expect(answer.status).toBe(200);
  }

  it("validates the token before each open and registers once more after the bridge forgot it", async () => {
    setWopiCredentials("ann", "ann-pass");
    await initCollabora();
    expect(isCollaboraEnabled()).toBe(true);
    expect(bridgeCalls()).toEqual(["/register"]);
    const first = [...bridge.tokens.keys()];

    const id = await openFileInCollabora("/docs/Q1.xlsx");
    expect(bridgeCalls()).toEqual(["/register", "/validate"]);
    expect([frameToken()]).toEqual(first);
    const [temp] = tempFiles();
    expect(new URL(frame().src).searchParams.get("WOPISrc")).toBe(
      `${bridge.url}/wopi/files/${encodeURIComponent(temp.slice(1))}`,
    );
    await putThroughBridge("edited through the bridge");
    button("Save")!.click();
    fromFrame({ MessageId: "Action_Save_Resp", Values: { success: true } });
    await waitFor(() => text("/docs/Q1.xlsx") === "edited through the bridge", "saved");
    await closeSession(id);

    bridge.invalidate();
    await openFileInCollabora("/docs/Q1.xlsx");
    expect(bridgeCalls().filter((p) => !p.startsWith("/wopi/"))).toEqual([
      "/register",
      "/validate",
      "/validate",
      "/register",
    ]);
    expect(logged()).toContain(
      "[Collabora] [INFO] Silently re-registered WOPI token after bridge invalidation",
    );
    expect([...bridge.tokens.keys()]).toEqual([frameToken()]);
    expect(frameToken()).not.toBe(first[0]);
  });

  it("saves as another name: writes it, releases the lock and edits the new copy", async () => {
    setWopiCredentials("ann", "ann-pass");
    await initCollabora();
    await openFileInCollabora("/docs/Q1.xlsx");
    await putThroughBridge("saved as Q2");
    const validations = () => bridgeCalls().filter((p) => p === "/validate").length;
    const before = validations();

    button("Save As")!.click();
    await waitFor(
      () => document.querySelector(".file-save__row[data-path='/docs']") !== null,
      "dialog",
    );
    const input = document.querySelector<HTMLInputElement>(".file-save input")!;
    expect(input.value).toBe("Q1.xlsx");
    document.querySelector<HTMLElement>(".file-save__row[data-path='/docs']")!.click();
    input.value = "Q2";
    input.dispatchEvent(new Event("input"));
    await waitFor(
      () => !document.querySelector<HTMLButtonElement>(".file-save__ok")!.disabled,
      "name",
    );
    document.querySelector<HTMLElement>(".file-save__ok")!.click();
    await waitFor(() => status() === "Saving...", "saving");
    fromFrame({ MessageId: "Action_Save_Resp", Values: { success: true } });
    await waitFor(() => status() === "Saved!", "saved as");

    expect(text("/docs/Q2.xlsx")).toBe("saved as Q2");
    expect(node("/docs/Q1.xlsx")!.lock).toBeNull();
    expect(node("/docs/Q2.xlsx")!.lock).toBeNull();
    expect(text("/docs/Q1.xlsx")).toBe(Q1.toString());
    const [fresh] = tempFiles();
    expect(fresh).toMatch(/^\/private\/\$CollaboraTemp\/\d+_Q2\.xlsx$/);
    expect(new URL(frame().src).searchParams.get("WOPISrc")).toBe(
      `${bridge.url}/wopi/files/${encodeURIComponent(fresh.slice(1))}`,
    );
    expect(overlay().querySelector(".collabora-name")!.textContent).toBe("Q2.xlsx");
    expect(validations()).toBe(before + 1);
  });

  it("stays disabled when the bridge refuses the credentials", async () => {
    setWopiCredentials("ann", "wrong");
    await initCollabora();
    expect(isCollaboraEnabled()).toBe(false);
    expect(logged()).toContain(
      '[Collabora] [ERROR] Bridge registration failed: HTTP 401: {"error":"invalid credentials"}',
    );
  });
});
