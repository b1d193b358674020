import "fake-indexeddb/auto";
import { afterEach, describe, expect, it } from "vitest";
import {
  collectImapAttachments,
  stageBytes,
  uploadLocalAttachments,
} from "../../../../src/mail/compose/attachments";
import type { ComposerAttachment } from "../../../../src/mail/compose/registry";
import { useEngine } from "../../../helpers/engineFiles";
import { installFakeShell } from "../../../helpers/fakeShell";
import { signInMail } from "../../../helpers/mailSession";
import { useZenroServer } from "../../../helpers/zenroServer";
import { fileGets, takeUpload, useNodeFormClasses } from "./session";

useEngine();
const { server } = useZenroServer();
useNodeFormClasses();
afterEach(() => {
  delete window.__norvaIpc;
});

const CSV = "month,total\noct,12\n";
const b64 = (text: string) => Buffer.from(text).toString("base64");
// The fixture's messages have CRLF line ends.
const text = (base64: string) => Buffer.from(base64, "base64").toString().replace(/\r\n/g, "\n");

describe("the attachments of a server send", () => {
  it("gives each entry shape its reference; local bytes are uploaded, the rest referred to", async () => {
    await signInMail(server());
    const stagedKey = await stageBytes(b64("staged bytes"));
    const list: ComposerAttachment[] = [
      { name: "s.bin", size: 12, type: "", stagedKey },
      { name: "Deck.pptx", size: 5, type: "", serverPath: "/docs/Deck.pptx" },
      { name: "notes.xyz", size: 3, type: "", serverPath: "/notes.xyz" },
      { name: "scan.png", size: 4, type: "image/x-scan", serverPath: "/scan.png" },
      {
        name: "Report.eml",
        size: 900,
        type: "message/rfc822",
        mailbox: "INBOX",
        uid: "2",
        isCompleteMessage: true,
      },
      {
        name: "q4.csv",
        size: 18,
        type: "text/csv",
        mailbox: "INBOX",
        uid: "2",
        partId: "02",
        contentId: "c1",
      },
      {
        name: "a b.txt",
        size: 5,
        type: "text/plain",
        file: new File(["local"], "a b.txt", { type: "text/plain" }),
      },
    ];
    const refs = await uploadLocalAttachments(list);
    const [staged, deck, notes, scan, whole, part, local] = refs;
    expect(staged).toEqual({
      name: "s.bin",
      size: 12,
      uploadId: staged.uploadId,
      type: "application",
      subType: "octet-stream",
      disposition: "attachment",
    });
    expect(deck).toEqual({
      name: "Deck.pptx",
      size: 5,
      accountStoragePath: "docs/Deck.pptx",
      type: "application",
      subType: "vnd.openxmlformats-officedocument.presentationml.presentation",
      disposition: "attachment",
    });
    expect(notes).toEqual({
      name: "notes.xyz",
      size: 3,
      accountStoragePath: "notes.xyz",
      disposition: "attachment",
    });
    expect(scan).toMatchObject({ type: "image", subType: "x-scan" });
    expect(whole).toEqual({ name: "Report.eml", size: 900, mailbox: "INBOX", UID: 2 });
    expect(part).toEqual({
      name: "q4.csv",
      size: 18,
      mailbox: "INBOX",
      UID: 2,
      partId: "02",
      contentID: "c1",
      type: "text",
      subType: "csv",
    });
    expect(local).toMatchObject({
      name: "a b.txt",
      type: "text",
      subType: "plain",
      disposition: "attachment",
    });
    expect(takeUpload(server(), staged.uploadId!)!.bytes.toString()).toBe("staged bytes");
    expect(takeUpload(server(), local.uploadId!)).toMatchObject({ name: "a_b.txt" });
    // The forwarded part and the message go out as references: nothing is downloaded.
    expect(fileGets(server())).toEqual([]);
  });

  it("leaves out an entry whose upload fails, and one whose staged bytes are gone", async () => {
    await signInMail(server());
    server().switches.failUploads = 1;
    const refs = await uploadLocalAttachments([
      { name: "gone.bin", size: 1, type: "", stagedKey: "clip_0_404" },
      { name: "a.txt", size: 1, type: "text/plain", file: new File(["a"], "a.txt") },
      { name: "b.txt", size: 1, type: "text/plain", file: new File(["b"], "b.txt") },
    ]);
    expect(refs.map((r) => r.name)).toEqual(["b.txt"]);
  });
});

describe("the attachments of an IMAP send", () => {
  function imapShell() {
    const shell = installFakeShell();
    shell.answer("download_file_base64", async ({ url }) => {
      const response = await fetch(String(url));
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return Buffer.from(await response.arrayBuffer()).toString("base64");
    });
    shell.answer("imap_get_attachment", ({ uid }) =>
      uid === "9"
        ? { data_base64: "", size: 0 }
        : { data_base64: b64(`raw ${String(uid)}`), size: 7 },
    );
    shell.answer("imap_get_attachments_batch", ({ uid, partIds }) => ({
      attachments: (partIds as string[]).map((id) => ({
        part_id: id,
        data_base64: id === "9" ? "" : b64(`uid ${String(uid)} part ${id}`),
        size: id === "9" ? 0 : 8,
      })),
    }));
    return shell;
  }

  it("gathers the bytes pass by pass: staged and known, files, IMAP messages and parts, storage, server", async () => {
    await signInMail(server());
    const shell = imapShell();
    shell.answer("blob_read", () => b64("staged"));
    const imap = "__imap__/acc1/INBOX";
    const list: ComposerAttachment[] = [
      { name: "q4.csv", size: 18, type: "text/csv", mailbox: "INBOX", uid: "2", partId: "02" },
      {
        name: "Report.eml",
        size: 9,
        type: "",
        mailbox: "INBOX",
        uid: "2",
        isCompleteMessage: true,
      },
      { name: "report.txt", size: 6, type: "", serverPath: "/docs/report.txt" },
      { name: "p2", size: 1, type: "text/plain", mailbox: imap, uid: "5", partId: "2" },
      { name: "empty", size: 0, type: "", mailbox: imap, uid: "5", partId: "9" },
      { name: "p3", size: 1, type: "", mailbox: imap, uid: "5", partId: "3" },
      { name: "q1", size: 1, type: "", mailbox: imap, uid: "6", partId: "1" },
      { name: "m.eml", size: 7, type: "", mailbox: imap, uid: "5", isCompleteMessage: true },
      { name: "none.eml", size: 0, type: "", mailbox: imap, uid: "9", isCompleteMessage: true },
      { name: "f.txt", size: 4, type: "", file: new File(["file"], "f.txt") },
      { name: "known.pdf", size: 5, type: "application/pdf", data_base64: b64("known") },
      { name: "st.bin", size: 6, type: "", stagedKey: "clip_1_0" },
    ];
    const out = await collectImapAttachments(list);
    expect(out.map((a) => [a.filename, a.content_type, text(a.data_base64)])).toEqual([
      ["known.pdf", "application/pdf", "known"],
      ["st.bin", "application/octet-stream", "staged"],
      ["f.txt", "application/octet-stream", "file"],
      ["m.eml", "message/rfc822", "raw 5"],
      ["p2", "text/plain", "uid 5 part 2"],
      ["p3", "application/octet-stream", "uid 5 part 3"],
      ["q1", "application/octet-stream", "uid 6 part 1"],
      ["report.txt", "application/octet-stream", "report"],
      ["q4.csv", "text/csv", CSV],
      [
        "Report.eml",
        "message/rfc822",
        expect.stringContaining("Subject: Quarterly report") as string,
      ],
    ]);
    const batches = shell.calls.filter((c) => c.command === "imap_get_attachments_batch");
    expect(batches.map((c) => c.args)).toEqual([
      { accountId: "acc1", mailbox: "INBOX", uid: "5", partIds: ["2", "9", "3"] },
      { accountId: "acc1", mailbox: "INBOX", uid: "6", partIds: ["1"] },
    ]);
    expect(shell.commands()).not.toContain("proxy_fetch_base64");
  });

  it("skips an entry whose source fails, a 404 storage file among them, and sends the rest", async () => {
    await signInMail(server());
    const shell = imapShell();
    shell.fail("blob_read", "blob_read clip_1_0: No such file or directory");
    const out = await collectImapAttachments([
      { name: "st.bin", size: 6, type: "", stagedKey: "clip_1_0" },
      { name: "missing.txt", size: 6, type: "", serverPath: "/docs/missing.txt" },
      { name: "nope.csv", size: 1, type: "", mailbox: "INBOX", uid: "77", partId: "02" },
      { name: "report.txt", size: 6, type: "", serverPath: "/docs/report.txt" },
    ]);
    expect(out.map((a) => a.filename)).toEqual(["report.txt"]);
  });
});
