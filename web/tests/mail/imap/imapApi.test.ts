// The IMAP functions: the command and arguments each one sends in the desktop
// program, and the local REST service's requests in a plain browser.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { imapApi, scheduleBlobRevoke } from "../../../src/mail/imap";
import { IMAP_SERVICE_BASE } from "../../../src/mail/imap/restService";
import { installFakeShell } from "../../helpers/fakeShell";

const msg = {
  from: { name: "Ann", email: "ann@example.test" },
  to: [{ name: "", email: "bob@example.test" }],
  cc: [],
  subject: "Hi",
  text_body: "Hello",
  html_body: "",
};
const sendDefaults = {
  bcc: [],
  attachments: [],
  sign_message: false,
  encrypt_message: false,
};

// [call, command, arguments]
const desktopCases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  [
    "addAccount",
    () => imapApi.addAccount({ name: "Home", account_type: "oauth" }),
    "imap_add_account",
    { config: { name: "Home", account_type: "standard" } },
  ],
  [
    "updateAccount",
    () => imapApi.updateAccount("a1", { name: "Work" }),
    "imap_update_account",
    { accountId: "a1", config: { name: "Work", account_type: "standard" } },
  ],
  ["removeAccount", () => imapApi.removeAccount("a1"), "imap_remove_account", { accountId: "a1" }],
  ["listAccounts", () => imapApi.listAccounts(), "imap_list_accounts", {}],
  ["getMailboxes", () => imapApi.getMailboxes("a1"), "imap_list_mailboxes", { accountId: "a1" }],
  [
    "getMessages default limit",
    () => imapApi.getMessages("a1", "INBOX"),
    "imap_list_messages",
    { accountId: "a1", mailbox: "INBOX", limit: 999999 },
  ],
  [
    "getMessages",
    () => imapApi.getMessages("a1", "INBOX", 50),
    "imap_list_messages",
    { accountId: "a1", mailbox: "INBOX", limit: 50 },
  ],
  [
    "getMessage",
    () => imapApi.getMessage("a1", "INBOX", "7"),
    "imap_get_message",
    { accountId: "a1", mailbox: "INBOX", uid: "7" },
  ],
  [
    "moveMessage",
    () => imapApi.moveMessage("a1", "INBOX", "7", "Archive"),
    "imap_move_message",
    { accountId: "a1", mailbox: "INBOX", uid: "7", target: "Archive" },
  ],
  [
    "moveMessagesBatch",
    () => imapApi.moveMessagesBatch("a1", "INBOX", ["7", "8"], "Archive"),
    "imap_move_messages_batch",
    { accountId: "a1", mailbox: "INBOX", uids: ["7", "8"], target: "Archive" },
  ],
  [
    "copyMessagesBatch",
    () => imapApi.copyMessagesBatch("a1", "INBOX", ["7"], "Archive"),
    "imap_copy_messages_batch",
    { accountId: "a1", mailbox: "INBOX", uids: ["7"], target: "Archive" },
  ],
  [
    "setFlags",
    () => imapApi.setFlags("a1", "INBOX", "7", ["\\Seen"]),
    "imap_set_flags",
    { accountId: "a1", mailbox: "INBOX", uid: "7", flags: ["\\Seen"] },
  ],
  [
    "setFlagsBatch",
    () => imapApi.setFlagsBatch("a1", "INBOX", ["7", "8"], []),
    "imap_set_flags_batch",
    { accountId: "a1", mailbox: "INBOX", uids: ["7", "8"], flags: [] },
  ],
  [
    "deleteMessage",
    () => imapApi.deleteMessage("a1", "INBOX", "7"),
    "imap_delete_message",
    { accountId: "a1", mailbox: "INBOX", uid: "7" },
  ],
  [
    "deleteMessagesBatch",
    () => imapApi.deleteMessagesBatch("a1", "INBOX", ["7"]),
    "imap_delete_messages_batch",
    { accountId: "a1", mailbox: "INBOX", uids: ["7"] },
  ],
  [
    "searchMessages without mailbox or field",
    () => imapApi.searchMessages("a1", "invoice"),
    "imap_search_messages",
    { accountId: "a1", q: "invoice", field: null, mailbox: null },
  ],
  [
    "searchMessages raw",
    () => imapApi.searchMessages("a1", "FROM ann", "INBOX", "raw"),
    "imap_search_messages",
    { accountId: "a1", q: "FROM ann", field: "raw", mailbox: "INBOX" },
  ],
  [
    "sendMessage",
    () => imapApi.sendMessage("a1", msg),
    "imap_send_message",
    { accountId: "a1", msg: { ...sendDefaults, save_to_sent: true, ...msg } },
  ],
  [
    "sendMessage overrides",
    () => imapApi.sendMessage("a1", { ...msg, save_to_sent: false, sign_message: true }),
    "imap_send_message",
    { accountId: "a1", msg: { ...sendDefaults, ...msg, save_to_sent: false, sign_message: true } },
  ],
  [
    "saveDraft",
    () => imapApi.saveDraft("a1", msg),
    "imap_save_draft",
    { accountId: "a1", msg: { ...sendDefaults, save_to_sent: false, ...msg }, replaceUid: null },
  ],
  [
    "saveDraft replacing",
    () => imapApi.saveDraft("a1", msg, "12"),
    "imap_save_draft",
    { accountId: "a1", msg: { ...sendDefaults, save_to_sent: false, ...msg }, replaceUid: "12" },
  ],
  [
    "appendMessage",
    () => imapApi.appendMessage("a1", "Sent", "UmF3"),
    "imap_append_message",
    { accountId: "a1", mailbox: "Sent", rawRfc822Base64: "UmF3", flags: [] },
  ],
  [
    "appendMessageEphemeral",
    () => imapApi.appendMessageEphemeral("mx", 993, "u", "p", "INBOX", "UmF3", ["\\Seen"]),
    "imap_append_ephemeral",
    {
      host: "mx",
      port: 993,
      username: "u",
      password: "p",
      mailbox: "INBOX",
      rawRfc822Base64: "UmF3",
      flags: ["\\Seen"],
    },
  ],
  [
    "getAttachmentBase64",
    () => imapApi.getAttachmentBase64("a1", "INBOX", "7", "2"),
    "imap_get_attachment",
    { accountId: "a1", mailbox: "INBOX", uid: "7", partId: "2" },
  ],
  [
    "getAttachmentsBatch",
    () => imapApi.getAttachmentsBatch("a1", "INBOX", "7", ["2", "3"]),
    "imap_get_attachments_batch",
    { accountId: "a1", mailbox: "INBOX", uid: "7", partIds: ["2", "3"] },
  ],
  [
    "createMailbox",
    () => imapApi.createMailbox("a1", "Work"),
    "imap_create_mailbox",
    { accountId: "a1", path: "Work" },
  ],
  [
    "deleteMailbox not recursive",
    () => imapApi.deleteMailbox("a1", "Work"),
    "imap_delete_mailbox",
    { accountId: "a1", path: "Work", recursive: false },
  ],
  [
    "renameMailbox",
    () => imapApi.renameMailbox("a1", "Work", "Job"),
    "imap_rename_mailbox",
    { accountId: "a1", from: "Work", to: "Job" },
  ],
  [
    "getHierarchyDelimiter",
    () => imapApi.getHierarchyDelimiter("a1"),
    "imap_get_hierarchy_delimiter",
    { accountId: "a1" },
  ],
  [
    "resolveTrashFolder",
    () => imapApi.resolveTrashFolder("a1"),
    "imap_resolve_trash",
    { accountId: "a1" },
  ],
  [
    "probeImaps",
    () => imapApi.probeImaps("mx", 993, "u", "p"),
    "imap_probe_imaps",
    { host: "mx", port: 993, username: "u", password: "p" },
  ],
];

describe("in the desktop program", () => {
  let shell: ReturnType<typeof installFakeShell>;
  beforeEach(() => {
    shell = installFakeShell();
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.reject(new Error("no REST call in the desktop program"))),
    );
  });
  afterEach(() => {
    shell.uninstall();
    vi.unstubAllGlobals();
  });

  it.each(desktopCases)("%s sends its command", async (_name, call, command, args) => {
    shell.answer("imap_add_account", () => ({ id: "a1" }));
    await call();
    expect(shell.calls).toEqual([{ command, args }]);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("answers the native results and passes native failures on unchanged", async () => {
    shell.answer("imap_add_account", () => ({ id: "0b5f…" }));
    expect(await imapApi.addAccount({})).toBe("0b5f…");
    expect(await imapApi.isBridgeRunning()).toBe(true);
    shell.fail("imap_get_message", "UID 4242 not found");
    await expect(imapApi.getMessage("a1", "INBOX", "4242")).rejects.toBe("UID 4242 not found");
  });
});

interface Seen {
  method: string;
  url: string;
  body: string;
  contentType: string | undefined;
}

/** A loopback stand-in for the local REST service that records what it gets. */
function startStub() {
  const seen: Seen[] = [];
  let reply: { status: number; body: string; statusText?: string } = { status: 200, body: "" };
  let hang = false;
  const server: Server = createServer((req: IncomingMessage, res: ServerResponse) => {
    let body = "";
    req.on("data", (chunk: Buffer) => (body += chunk.toString()));
    req.on("end", () => {
      seen.push({
        method: req.method!,
        url: req.url!,
        body,
        contentType: req.headers["content-type"],
      });
      if (hang) return;
      res.statusCode = reply.status;
      if (reply.statusText) res.statusMessage = reply.statusText;
      res.end(reply.body);
    });
  });
  return {
    seen,
    server,
    reply: (status: number, body: string, statusText?: string) =>
      (reply = { status, body, statusText }),
    hang: () => (hang = true),
  };
}

describe("in a plain browser", () => {
  const stub = startStub();
  const realFetch = globalThis.fetch;
  let origin = "";
  beforeAll(async () => {
    await new Promise<void>((resolve) => stub.server.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${(stub.server.address() as AddressInfo).port}`;
  });
  afterAll(() => {
    stub.server.closeAllConnections();
    stub.server.close();
  });
  beforeEach(() => {
    stub.seen.length = 0;
    stub.reply(200, "");
    // The service's fixed address is redirected to the stub's port.
    vi.stubGlobal("fetch", (url: string, init?: RequestInit) =>
      realFetch(url.replace(IMAP_SERVICE_BASE, origin), init),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  const restCases: [string, () => Promise<unknown>, string, string, unknown][] = [
    [
      "addAccount",
      () => imapApi.addAccount({ name: "Home" }),
      "POST",
      "/api/v1/accounts",
      { name: "Home", account_type: "standard" },
    ],
    [
      "updateAccount",
      () => imapApi.updateAccount("a/1", { name: "W" }),
      "PUT",
      "/api/v1/accounts/a%2F1",
      { name: "W", account_type: "standard" },
    ],
    ["removeAccount", () => imapApi.removeAccount("a1"), "DELETE", "/api/v1/accounts/a1", ""],
    ["listAccounts", () => imapApi.listAccounts(), "GET", "/api/v1/accounts", ""],
    ["getMailboxes", () => imapApi.getMailboxes("a1"), "GET", "/api/v1/accounts/a1/mailboxes", ""],
    [
      "getMessages",
      () => imapApi.getMessages("a1", "Work/2024 Q1"),
      "GET",
      "/api/v1/accounts/a1/mailboxes/Work%2F2024%20Q1/messages?limit=999999",
      "",
    ],
    [
      "getMessage",
      () => imapApi.getMessage("a1", "INBOX", "7"),
      "GET",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/7",
      "",
    ],
    [
      "moveMessage",
      () => imapApi.moveMessage("a1", "INBOX", "7", "Archive"),
      "POST",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/7/move",
      { target: "Archive" },
    ],
    [
      "moveMessagesBatch",
      () => imapApi.moveMessagesBatch("a1", "INBOX", ["7"], "Archive"),
      "POST",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/move-batch",
      { uids: ["7"], target: "Archive" },
    ],
    [
      "copyMessagesBatch",
      () => imapApi.copyMessagesBatch("a1", "INBOX", ["7"], "Archive"),
      "POST",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/copy-batch",
      { uids: ["7"], target: "Archive" },
    ],
    [
      "setFlags",
      () => imapApi.setFlags("a1", "INBOX", "7", ["\\Seen"]),
      "POST",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/7/flags",
      { flags: ["\\Seen"] },
    ],
    [
      "setFlagsBatch",
      () => imapApi.setFlagsBatch("a1", "INBOX", ["7"], []),
      "POST",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/flags-batch",
      { uids: ["7"], flags: [] },
    ],
    [
      "deleteMessage",
      () => imapApi.deleteMessage("a1", "INBOX", "7"),
      "DELETE",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/7",
      "",
    ],
    [
      "deleteMessagesBatch",
      () => imapApi.deleteMessagesBatch("a1", "INBOX", ["7"]),
      "POST",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/delete-batch",
      { uids: ["7"] },
    ],
    [
      "searchMessages",
      () => imapApi.searchMessages("a1", "a&b c", "Sent Items", "subject"),
      "GET",
      "/api/v1/accounts/a1/search?q=a%26b+c&field=subject&mailbox=Sent+Items",
      "",
    ],
    [
      "searchMessages plain",
      () => imapApi.searchMessages("a1", "x"),
      "GET",
      "/api/v1/accounts/a1/search?q=x",
      "",
    ],
    [
      "sendMessage",
      () => imapApi.sendMessage("a1", msg),
      "POST",
      "/api/v1/accounts/a1/send",
      { ...sendDefaults, save_to_sent: true, ...msg },
    ],
    [
      "saveDraft",
      () => imapApi.saveDraft("a1", msg, "12"),
      "POST",
      "/api/v1/accounts/a1/save-draft",
      { msg: { ...sendDefaults, save_to_sent: false, ...msg }, replace_uid: "12" },
    ],
    [
      "appendMessage",
      () => imapApi.appendMessage("a1", "Sent", "UmF3"),
      "POST",
      "/api/v1/accounts/a1/mailboxes/Sent/append",
      { raw_rfc822_base64: "UmF3", flags: [] },
    ],
    [
      "appendMessageEphemeral",
      () => imapApi.appendMessageEphemeral("mx", 993, "u", "p", "INBOX", "UmF3"),
      "POST",
      "/api/v1/ephemeral/append",
      {
        host: "mx",
        port: 993,
        username: "u",
        password: "p",
        mailbox: "INBOX",
        raw_rfc822_base64: "UmF3",
        flags: [],
      },
    ],
    [
      "getAttachmentBase64",
      () => imapApi.getAttachmentBase64("a1", "INBOX", "7", "1.2"),
      "GET",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/7/attachment/1.2",
      "",
    ],
    [
      "getAttachmentsBatch",
      () => imapApi.getAttachmentsBatch("a1", "INBOX", "7", ["2"]),
      "POST",
      "/api/v1/accounts/a1/mailboxes/INBOX/messages/7/attachments",
      { part_ids: ["2"] },
    ],
    [
      "resolveTrashFolder",
      () => imapApi.resolveTrashFolder("a1"),
      "GET",
      "/api/v1/accounts/a1/trash-folder",
      "",
    ],
  ];

  it.each(restCases)("%s sends its request", async (name, call, method, url, body) => {
    if (name === "addAccount") stub.reply(200, '{"id":"a1"}');
    await call();
    expect(stub.seen).toHaveLength(1);
    const [request] = stub.seen;
    expect({ method: request.method, url: request.url }).toEqual({ method, url });
    expect(request.contentType).toBe("application/json");
    expect(request.body === "" ? "" : JSON.parse(request.body)).toEqual(body);
  });

  it("reads answers as JSON and an empty answer as nothing", async () => {
    stub.reply(200, '[{"id":"a1"}]');
    expect(await imapApi.listAccounts()).toEqual([{ id: "a1" }]);
    stub.reply(200, "");
    expect(await imapApi.resolveTrashFolder("a1")).toBeUndefined();
  });

  it("rejects a failing status with the answer's error, else the status text", async () => {
    stub.reply(502, '{"error":"IMAP login failed"}');
    await expect(imapApi.getMailboxes("a1")).rejects.toThrow("IMAP login failed");
    stub.reply(404, "<html>gone</html>", "Not Found");
    await expect(imapApi.getMessage("a1", "INBOX", "1")).rejects.toThrow("Not Found");
  });

  it("keeps folder changes to the desktop program and answers two questions itself", async () => {
    for (const call of [
      () => imapApi.createMailbox("a1", "Work"),
      () => imapApi.deleteMailbox("a1", "Work", true),
      () => imapApi.renameMailbox("a1", "Work", "Job"),
    ]) {
      await expect(call()).rejects.toThrow(/Folder operations need the desktop program/);
    }
    expect(await imapApi.getHierarchyDelimiter("a1")).toBe("/");
    expect(await imapApi.probeImaps("mx", 993, "u", "p")).toBe(false);
    expect(stub.seen).toEqual([]);
  });

  it("sees the service running when it answers at all", async () => {
    stub.reply(500, "");
    expect(await imapApi.isBridgeRunning()).toBe(true);
    expect(stub.seen.map((s) => `${s.method} ${s.url}`)).toEqual(["GET /api/v1/accounts"]);
  });

  it("gives up on a service that never answers", async () => {
    // Only the two-second limit can end this call.
    stub.hang();
    expect(await imapApi.isBridgeRunning()).toBe(false);
    expect(stub.seen).toHaveLength(1);
  });
});

it("answers false at once when no service listens", async () => {
  // Nothing listens on a port just released.
  const probe = createServer();
  await new Promise<void>((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const port = (probe.address() as AddressInfo).port;
  await new Promise((resolve) => probe.close(resolve));
  const realFetch = globalThis.fetch;
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) =>
    realFetch(url.replace(IMAP_SERVICE_BASE, `http://127.0.0.1:${port}`), init),
  );
  try {
    expect(await imapApi.isBridgeRunning()).toBe(false);
  } finally {
    vi.unstubAllGlobals();
  }
});

it("revokes a scheduled object URL after the delay", () => {
  vi.useFakeTimers();
  const revoke = vi.fn();
  vi.stubGlobal("URL", { revokeObjectURL: revoke });
  try {
    scheduleBlobRevoke("blob:a");
    scheduleBlobRevoke("blob:b", 5000);
    vi.advanceTimersByTime(4999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith("blob:b");
    vi.advanceTimersByTime(55_000);
    expect(revoke.mock.calls).toEqual([["blob:b"], ["blob:a"]]);
  } finally {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  }
});
