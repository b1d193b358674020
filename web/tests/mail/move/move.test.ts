import { beforeEach, describe, expect, it, vi } from "vitest";
import { imapApi, type ImapMessageDetail } from "../../../src/mail/imap";
import * as mirror from "../../../src/mail/mirror/mailMirror";
import { dispatchMove, reconstructRfc822FromZenro } from "../../../src/mail/move";
import { wrapLongLines } from "../../../src/mail/move/ovkAppendViaZenro";
import type { MoveProgress } from "../../../src/mail/move";
import { bodyUids, sentItems } from "../../helpers/mailSession";
import { useMailStoreSession } from "../store/session";

vi.mock("../../../src/mail/mirror/mailMirror", async (original) => {
  const real = await original<typeof import("../../../src/mail/mirror/mailMirror")>();
  return {
    ...real,
    beginMoveTransfer: vi.fn(real.beginMoveTransfer),
    finishMoveTransfer: vi.fn(real.finishMoveTransfer),
    transferRows: vi.fn(real.transferRows),
    declareKnownToNotifyHub: vi.fn(real.declareKnownToNotifyHub),
  };
});

const { server, mail, folderOf, signIn, frame } = useMailStoreSession();

beforeEach(() => vi.clearAllMocks());

const ATTACHMENT = Buffer.from(Array.from({ length: 300 }, (_, i) => i % 256));

const plain = (n: number, id = true) =>
  [
    "From: Bob <bob@example.test>",
    "To: ann@example.test",
    `Subject: Note ${n}`,
    "Date: Tue, 01 Dec 2026 10:00:00 +0100",
    ...(id ? [`Message-ID: <note${n}@example.test>`] : []),
    "",
    `Body ${n}`,
    "",
  ].join("\r\n");

const withAttachment = [
  "From: Jane <jane@example.test>",
  "To: ann@example.test",
  "Subject: Invoice",
  "Date: Wed, 02 Dec 2026 09:30:00 +0100",
  "Message-ID: <invoice@example.test>",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="b1"',
  "",
  "--b1",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "See the table.",
  "--b1",
  'Content-Type: application/octet-stream; name="table.bin"',
  'Content-Disposition: attachment; filename="table.bin"',
  "Content-Transfer-Encoding: base64",
  "",
  ATTACHMENT.toString("base64"),
  "--b1--",
  "",
].join("\r\n");

function loadAnn(inbox: string[], others: Record<string, string[]> = {}) {
  mail().load("ann", {
    folders: [
      { path: "INBOX", messages: inbox.map((raw) => ({ raw })) },
      "Trash",
      ...Object.entries(others).map(([path, raws]) => ({
        path,
        messages: raws.map((raw) => ({ raw })),
      })),
    ],
  });
}

const subjects = (path: string) => folderOf(path).messages.map((m) => m.headers.subject);
const rawPaths = () =>
  server()
    .requests.filter((r) => r.method === "GET" && r.path.includes("/MIME/"))
    .map((r) => r.path.replace(/^\/Session\/[^/]+\/MIME\//, ""));
const imapSource = (uid: string) => ({ uid, folder: "__imap__/acc/INBOX" });

/** Records what is appended to the IMAP account. */
function imapTarget() {
  const appended: string[] = [];
  vi.spyOn(imapApi, "appendMessage").mockImplementation(async (_a, _m, raw) => {
    appended.push(Buffer.from(raw, "base64").toString("utf8"));
  });
  return appended;
}

function movedEvents(): Array<{ folder: string; uid: string }> {
  const seen: Array<{ folder: string; uid: string }> = [];
  window.addEventListener("norva:cross-system-mail-moved", (e) =>
    seen.push((e as CustomEvent<{ folder: string; uid: string }>).detail),
  );
  return seen;
}

async function crossMove(
  uids: string[],
  options: { operation?: "move" | "copy"; concurrency?: number } = {},
): Promise<MoveProgress> {
  const { mode, handle } = dispatchMove(
    uids.map((uid) => ({ uid, folder: "INBOX" })),
    { kind: "imap", accountId: "acc", mailbox: "Archive" },
    { concurrency: 1, ...options },
  );
  expect(mode).toBe("cross");
  return handle!.result;
}

describe("the fast road between server folders", () => {
  it("pairs new UIDs by Message-ID first, keeps each moved entry's place and body, and moves the mirror rows", async () => {
    loadAnn([plain(1), plain(2), plain(3, false)], { Work: [plain(9)] });
    const store = await signIn({ cache: false });
    await store.loadMailboxes();
    await store.loadEmails("INBOX");
    await store.loadEmailContent("INBOX", "2");
    const swaps = vi.spyOn(store, "registerPendingUidSwap");

    // Every message of the folder is chosen: still exactly these UIDs go out.
    const { mode, done } = dispatchMove(
      ["3", "1", "2"].map((uid) => ({ uid, folder: "INBOX" })),
      { kind: "ovk", folder: "Work" },
    );
    expect(mode).toBe("fast");
    await done;
    await frame();

    expect(bodyUids(sentItems(server(), "messageMove")[0])).toEqual(["1", "2", "3"]);
    expect(subjects("INBOX")).toEqual([]);
    expect(subjects("Work")).toEqual(["Note 9", "Note 1", "Note 2", "Note 3"]);
    const newUid = (subject: string) =>
      String(folderOf("Work").messages.find((m) => m.headers.subject === subject)!.uid);
    expect(swaps.mock.calls.map(([target, from, to]) => [target, from, to])).toEqual([
      ["Work", "1", newUid("Note 1")],
      ["Work", "2", newUid("Note 2")],
      ["Work", "3", newUid("Note 3")],
    ]);
    expect(swaps.mock.calls[1][3]).toEqual({
      fromFolder: "INBOX",
      body: expect.objectContaining({ text: expect.stringContaining("Body 2") }),
    });
    expect(swaps.mock.calls[0][3].body).toBeUndefined();
    expect(mirror.beginMoveTransfer).toHaveBeenCalledWith("INBOX", ["3", "1", "2"]);
    expect(mirror.transferRows).toHaveBeenCalledWith(
      ["1", "2", "3"].map((uid) => ({
        fromMailbox: "INBOX",
        fromUid: Number(uid),
        toMailbox: "Work",
        toUid: Number(newUid(`Note ${uid}`)),
      })),
    );
    expect(mirror.declareKnownToNotifyHub).toHaveBeenCalledWith(
      "Work",
      ["1", "2", "3"].map((uid) => newUid(`Note ${uid}`)),
    );
    expect(mirror.finishMoveTransfer).toHaveBeenCalledWith("INBOX", ["3", "1", "2"]);
    expect(store.emails.map((e) => e.uid)).toEqual([]);
  });

  it("pairs by Message-ID when the server reports the new UIDs out of order", async () => {
    loadAnn([plain(1), plain(2), plain(3, false)], { Work: [] });
    const store = await signIn({ cache: false });
    await store.loadMailboxes();
    await store.loadEmails("INBOX");
    // The reply lists the new UIDs reversed; the Message-IDs set them right,
    // and the message without one takes the UID left over.
    server().handlers.messageCopy = ({ id, item }) => {
      const copies = bodyUids(item).map((uid) =>
        mail().addMessage(folderOf("Work"), {
          raw: folderOf("INBOX").messages.find((m) => m.uid === Number(uid))!.raw,
        }),
      );
      return (
        copies
          .reverse()
          .map((m) => `<messageAdded id="${id}" UID="${m.uid}"/>`)
          .join("") + `<response id="${id}"/>`
      );
    };
    const swaps = vi.spyOn(store, "registerPendingUidSwap");
    await dispatchMove(
      ["1", "2", "3"].map((uid) => ({ uid, folder: "INBOX" })),
      { kind: "ovk", folder: "Work" },
      { operation: "copy" },
    ).done;
    const byId = Object.fromEntries(
      folderOf("Work").messages.map((m) => [m.headers.subject, String(m.uid)]),
    );
    expect(swaps.mock.calls.map(([, from, to]) => [from, to])).toEqual([
      ["1", byId["Note 1"]],
      ["2", byId["Note 2"]],
      ["3", byId["Note 3"]],
    ]);
    expect(subjects("INBOX")).toEqual(["Note 1", "Note 2", "Note 3"]);
    expect(mirror.beginMoveTransfer).not.toHaveBeenCalled();
  });

  it("ends the mirror's transfer also when the server refuses the move", async () => {
    loadAnn([plain(1)]);
    const store = await signIn({ cache: false });
    await store.loadMailboxes();
    await expect(
      dispatchMove([{ uid: "1", folder: "INBOX" }], { kind: "ovk", folder: "No such folder" }).done,
    ).rejects.toThrow();
    expect(mirror.finishMoveTransfer).toHaveBeenCalledWith("INBOX", ["1"]);
    expect(subjects("INBOX")).toEqual(["Note 1"]);
  });

  it("uses the account's batch commands within one IMAP account", async () => {
    const move = vi.spyOn(imapApi, "moveMessagesBatch").mockResolvedValue();
    const copy = vi.spyOn(imapApi, "copyMessagesBatch").mockResolvedValue();
    const target = { kind: "imap", accountId: "acc", mailbox: "Archive" } as const;
    await dispatchMove([imapSource("4"), imapSource("7")], target).done;
    await dispatchMove([imapSource("5")], target, { operation: "copy" }).done;
    expect(move.mock.calls).toEqual([["acc", "INBOX", ["4", "7"], "Archive"]]);
    expect(copy.mock.calls).toEqual([["acc", "INBOX", ["5"], "Archive"]]);
  });
});

describe("moving server mail to an IMAP account", () => {
  it("fetches from the handle URL first, and after one success tries the winning form first", async () => {
    loadAnn([plain(1), plain(2), plain(3)]);
    await signIn({ cache: false });
    const appended = imapTarget();
    server().switches.failRawUrls = ["handle-P.txt"];
    // An HTML login page counts as a failure, not as a message.
    server().switches.htmlRawUrls = ["P.txt"];
    const first = await crossMove(["1"], { operation: "copy" });
    expect(first).toMatchObject({ succeeded: 1, failed: 0 });
    expect(appended[0]).not.toContain("<html");
    expect(appended[0]).toContain("X-Norva-Transfer: cross-system-mover");

    server().switches.htmlRawUrls = [];
    server().requests.length = 0;
    await crossMove(["2", "3"], { operation: "copy" });
    expect(rawPaths()).toEqual(["INBOX-MM-1/2-P.txt", "INBOX/2-P.txt", "INBOX/3-P.txt"]);
    expect(appended.slice(1)).toEqual([plain(2), plain(3)]);
  });

  it("counts a source already gone as moved and skipped, and removes the others", async () => {
    loadAnn([plain(1), plain(2), plain(3)]);
    await signIn({ cache: false });
    const appended = imapTarget();
    const events = movedEvents();
    mail().removeMessage(folderOf("INBOX"), folderOf("INBOX").messages[1]);
    const result = await crossMove(["1", "2", "3"]);
    expect(result).toMatchObject({ total: 3, processed: 3, succeeded: 3, skipped: 1, failed: 0 });
    expect(appended).toEqual([plain(1), plain(3)]);
    expect(events.map((e) => e.uid).sort()).toEqual(["1", "2", "3"]);
    expect(subjects("INBOX")).toEqual([]);
    expect(subjects("Trash")).toEqual(["Note 1", "Note 3"]);
  });

  it("never deletes or announces for a copy, and records a failed append", async () => {
    loadAnn([plain(1), plain(2)]);
    await signIn({ cache: false });
    const events = movedEvents();
    vi.spyOn(imapApi, "appendMessage")
      .mockResolvedValueOnce()
      .mockRejectedValueOnce(new Error("NO [OVERQUOTA] Quota exceeded"));
    const result = await crossMove(["1", "2"], { operation: "copy" });
    expect(result).toMatchObject({ succeeded: 1, failed: 1 });
    expect(result.errors).toEqual([
      { uid: "2", folder: "INBOX", message: "NO [OVERQUOTA] Quota exceeded" },
    ]);
    expect(events).toEqual([]);
    expect(subjects("INBOX")).toEqual(["Note 1", "Note 2"]);
    expect(sentItems(server(), "messageMove")).toEqual([]);
  });

  it.each([
    [0, 1],
    [40, 16],
  ])("runs concurrency %i as %i messages at once", async (asked, runs) => {
    loadAnn(Array.from({ length: 20 }, (_, i) => plain(i + 1)));
    await signIn({ cache: false });
    let inFlight = 0;
    let peak = 0;
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    vi.spyOn(imapApi, "appendMessage").mockImplementation(async () => {
      peak = Math.max(peak, ++inFlight);
      await gate;
      inFlight--;
    });
    const result = crossMove(
      Array.from({ length: 20 }, (_, i) => String(i + 1)),
      { operation: "copy", concurrency: asked },
    );
    await vi.waitFor(() => expect(inFlight).toBe(runs));
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(peak).toBe(runs);
    release();
    expect((await result).succeeded).toBe(20);
  });
});

describe("rebuilding a server message from its ZENRO reading", () => {
  it("rebuilds headers, bodies and attachments in the fixed layout", async () => {
    loadAnn([withAttachment]);
    await signIn({ cache: false });
    let n = 0;
    vi.spyOn(Math, "random").mockImplementation(() => [0.25, 0.5, 0.75, 0.125][n++ % 4]);
    const rebuilt = Buffer.from(await reconstructRfc822FromZenro("INBOX", "1"), "base64");
    const b = "----=_norva_xfer_9i";
    expect(rebuilt.toString("utf8")).toBe(
      [
        "From: Jane <jane@example.test>",
        "To: ann@example.test",
        "Subject: Invoice",
        "Date: Wed, 02 Dec 2026 09:30:00 +0100",
        "Message-ID: <invoice@example.test>",
        "X-Norva-Transfer: cross-system-mover",
        "MIME-Version: 1.0",
        `Content-Type: multipart/mixed; boundary="${b}"`,
        "",
        `--${b}`,
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: base64",
        "",
        Buffer.from("See the table.").toString("base64"),
        `--${b}`,
        'Content-Type: application/octet-stream; name="table.bin"',
        'Content-Disposition: attachment; filename="table.bin"',
        "Content-Transfer-Encoding: base64",
        "",
        ...(ATTACHMENT.toString("base64").match(/.{1,76}/g) ?? []),
        `--${b}--`,
      ].join("\r\n"),
    );
  });

  it("fails a move whose rebuild lost an attachment and keeps the source; a copy goes without it", async () => {
    loadAnn([withAttachment]);
    await signIn({ cache: false });
    const appended = imapTarget();
    server().switches.failRawUrls = ["handle-P.txt", "P.txt", "part.bin"];
    const moved = await crossMove(["1"]);
    expect(moved).toMatchObject({ succeeded: 0, failed: 1 });
    expect(moved.errors[0].message).toBe(
      "Attachments could not be read, the message was kept: table.bin",
    );
    expect(appended).toEqual([]);
    expect(subjects("INBOX")).toEqual(["Invoice"]);

    const copied = await crossMove(["1"], { operation: "copy" });
    expect(copied).toMatchObject({ succeeded: 1, failed: 0 });
    expect(appended[0]).toContain("Subject: Invoice");
    expect(appended[0]).not.toContain("table.bin");
  });
});

describe("appending IMAP mail to the server over ZENRO", () => {
  const detail: ImapMessageDetail = {
    uid: "12",
    mailbox: "INBOX",
    subject: "Status\u0007 report",
    from: [{ name: "Bob Roe", email: "bob@example.test" }],
    to: [
      { name: "", email: "ann@example.test" },
      { name: "Cy", email: "cy@example.test" },
    ],
    cc: [],
    bcc: [],
    date: "Tue, 01 Dec 2026 10:00:00 +0100",
    flags: ["Seen", "Flagged", "$Label1"],
    text_body: "Plain\u0000 text",
    html_body: "<p>Rich</p>",
    attachments: [],
    headers: [],
  };

  it("without a stored password sends the message document and files it, with no IMAPS attempt", async () => {
    loadAnn([], { Work: [] });
    await signIn({ cache: false });
    const read = vi.spyOn(imapApi, "getMessage").mockResolvedValue(detail);
    vi.spyOn(imapApi, "getAttachmentBase64").mockResolvedValue({
      data_base64: Buffer.from(plain(5)).toString("base64"),
      size: 1,
    });
    const probe = vi.spyOn(imapApi, "probeImaps");
    const ephemeral = vi.spyOn(imapApi, "appendMessageEphemeral");
    const deleted = vi.spyOn(imapApi, "deleteMessagesBatch").mockResolvedValue();
    const { handle } = dispatchMove([imapSource("12")], { kind: "ovk", folder: "Work" });
    expect(await handle!.result).toMatchObject({ succeeded: 1, failed: 0 });
    expect(read).toHaveBeenCalledWith("acc", "INBOX", "12");
    expect(probe).not.toHaveBeenCalled();
    expect(ephemeral).not.toHaveBeenCalled();
    expect(deleted).toHaveBeenCalledWith("acc", "INBOX", ["12"]);

    const [append] = sentItems(server(), "messageAppend");
    expect(append.attrs).toMatchObject({
      report: "uid",
      internalDate: "20261201T090000Z",
      flags: "Seen,Flagged",
    });
    expect(append.attrs.folder).toMatch(/^Work-MM-/);
    const email = append.children[0];
    expect(email.attrs).toEqual({ charset: "utf-8" });
    expect(
      email.children.map((c) => [c.tag, c.attrs.realName ?? "", c.children.length ? "" : c.text]),
    ).toEqual([
      ["X-Mailer", "", "Norva cross-system mover"],
      ["From", "Bob Roe", "bob@example.test"],
      ["To", "", "ann@example.test"],
      ["To", "Cy", "cy@example.test"],
      ["Subject", "", "Status report"],
      ["Date", "", "20261201T090000Z"],
      ["MIME-Version", "", "1.0"],
      ["MIME", "", ""],
    ]);
    const body = email.children[7];
    expect(body.attrs).toEqual({ type: "multipart", subtype: "alternative" });
    expect(body.children.map((c) => [c.attrs, c.text])).toEqual([
      [{ type: "text", subtype: "plain", charset: "utf-8" }, "Plain text"],
      [{ type: "text", subtype: "html", charset: "utf-8" }, "<p>Rich</p>"],
    ]);
    const filed = folderOf("Work").messages;
    expect(filed.map((m) => [m.headers.subject, m.flags])).toEqual([
      ["Status report", ["Seen", "Flagged"]],
    ]);
  });

  it("refuses a server source for the server road", async () => {
    loadAnn([plain(1)]);
    await signIn({ cache: false });
    vi.spyOn(imapApi, "getAttachmentBase64").mockResolvedValue({
      data_base64: Buffer.from(plain(1)).toString("base64"),
      size: 1,
    });
    const { handle } = dispatchMove(
      [{ uid: "1", folder: "INBOX" }, imapSource("3")],
      { kind: "ovk", folder: "Trash" },
      { concurrency: 1 },
    );
    vi.spyOn(imapApi, "getMessage").mockRejectedValue(new Error("UID 3 not found"));
    const result = await handle!.result;
    expect(result.errors).toEqual([
      {
        uid: "1",
        folder: "INBOX",
        message: "OVK target requires IMAP source for ZENRO-reconstruct fallback",
      },
      { uid: "3", folder: "__imap__/acc/INBOX", message: "UID 3 not found" },
    ]);
  });

  it.each([
    ["a long line without breaks", "x".repeat(2000), [900, 900, 200]],
    ["a break near the limit", "y".repeat(850) + " " + "z".repeat(200), [851, 200]],
    ["a break only before 700", "a ".repeat(300) + "b".repeat(1000), [900, 700]],
    ["a surrogate pair across the cut", "q".repeat(899) + "😀" + "r".repeat(10), [899, 12]],
  ])("cuts %s", (_name, line, pieces) => {
    const cut = wrapLongLines(`short\n${line}`).split("\n");
    expect(cut[0]).toBe("short");
    expect(cut.slice(1).map((p) => p.length)).toEqual(pieces);
    expect(cut.slice(1).join("")).toBe(line);
  });
});
