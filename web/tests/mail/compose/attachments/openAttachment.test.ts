import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  openComposerAttachment,
  stageBytes,
  type EmlView,
} from "../../../../src/mail/compose/attachments";
import type { ComposerAttachment } from "../../../../src/mail/compose/registry";
import { useEngine } from "../../../helpers/engineFiles";
import { installFakeShell } from "../../../helpers/fakeShell";
import { signInMail } from "../../../helpers/mailSession";
import { useZenroServer } from "../../../helpers/zenroServer";
import { useNodeFormClasses } from "./session";

useEngine();
const { server } = useZenroServer();
useNodeFormClasses();
afterEach(() => {
  delete window.__norvaIpc;
});

const b64 = (text: string) => Buffer.from(text).toString("base64");
const SETTINGS = "norva-desktop-settings";

function opened() {
  const views: EmlView[] = [];
  return { views, show: (view: EmlView) => views.push(view) };
}

describe("opening an attachment from the composer", () => {
  it("hands staged and local bytes to the configured program in the desktop program", async () => {
    await signInMail(server());
    const shell = installFakeShell();
    localStorage.setItem(
      SETTINGS,
      JSON.stringify({
        defaultFileHandler: "system",
        fileTypeOverrides: [{ extension: "pdf", program: "custom", customPath: "/opt/viewer" }],
      }),
    );
    const key = await stageBytes(b64("%PDF staged"));
    shell.answer("blob_read", () => b64("%PDF staged"));
    await openComposerAttachment(
      { name: "a.pdf", size: 11, type: "", stagedKey: key },
      opened().show,
    );
    const local = new File(["local text"], "n.txt");
    await openComposerAttachment({ name: "n.txt", size: 10, type: "", file: local }, opened().show);
    const calls = shell.calls.filter((c) => c.command === "save_to_temp_and_open");
    expect(calls.map((c) => c.args)).toEqual([
      {
        base64Data: b64("%PDF staged"),
        filename: "a.pdf",
        mimeType: "application/pdf",
        program: "/opt/viewer",
      },
      {
        base64Data: b64("local text"),
        filename: "n.txt",
        mimeType: "text/plain",
        program: "system",
      },
    ]);
  });

  it("shows a whole message and an attached message in the viewer", async () => {
    server().mail.load("ann", {
      folders: [{ path: "INBOX", messages: [{ eml: "report.eml" }, { eml: "forwarded.eml" }] }],
    });
    await signInMail(server());
    const { views, show } = opened();
    const whole: ComposerAttachment = {
      name: "Report.eml",
      size: 9,
      type: "message/rfc822",
      mailbox: "INBOX",
      uid: "1",
      isCompleteMessage: true,
    };
    await openComposerAttachment(whole, show);
    expect(views[0]).toMatchObject({
      folder: "INBOX",
      uid: "1",
      attachment: { type: "message/rfc822", filename: "Report.eml" },
    });
    expect(views[0].attachment.innerEmail).toMatchObject({ subject: "Quarterly report" });
    expect(views[0].attachment.innerEmail!.attachments.map((a) => a.filename)).toEqual(["q4.csv"]);

    const forwarded = await import("../../../../src/mail/api/getEmail").then((m) =>
      m.getEmail("INBOX", "2"),
    );
    const inner = forwarded.attachments.find((a) => a.innerEmail)!;
    await openComposerAttachment(
      {
        name: inner.filename,
        size: inner.size,
        type: "message/rfc822",
        mailbox: "INBOX",
        uid: "2",
        partId: inner.partId,
      },
      show,
    );
    expect(views[1].attachment.innerEmail!.subject).toBe(inner.innerEmail!.subject);
  });

  it("opens other parts and stored files from their URLs through download_and_open", async () => {
    await signInMail(server());
    const shell = installFakeShell();
    const { views, show } = opened();
    await openComposerAttachment(
      {
        name: "q 4.csv",
        size: 1,
        type: "text/csv",
        mailbox: "Work/Reports",
        uid: "2",
        partId: "02",
      },
      show,
    );
    await openComposerAttachment(
      { name: "report.txt", size: 1, type: "", serverPath: "/docs/report.txt" },
      show,
    );
    // An rfc822 part without a parsed inner message opens like any part.
    await openComposerAttachment(
      { name: "x.eml", size: 1, type: "message/rfc822", mailbox: "INBOX", uid: "2", partId: "02" },
      show,
    );
    expect(views).toEqual([]);
    const session = `${server().url}/Session/${[...server().sessions.keys()].at(-1)!}`;
    expect(shell.calls.filter((c) => c.command === "download_and_open").map((c) => c.args)).toEqual(
      [
        {
          url: `${session}/MIME/Work%2FReports-MM-1/2-02-B/q%204.csv`,
          filename: "q 4.csv",
          mimeType: "text/csv",
          program: "system",
        },
        {
          url: `${session}/DOWNLOAD/docs/report.txt`,
          filename: "report.txt",
          mimeType: "text/plain",
          program: "system",
        },
        {
          url: `${session}/MIME/INBOX-MM-1/2-02-B/x.eml`,
          filename: "x.eml",
          mimeType: "message/rfc822",
          program: "system",
        },
      ],
    );
  });

  it("in a plain browser opens fetched bytes from object URLs, and the URL itself when fetching fails", async () => {
    await signInMail(server());
    const windows: Array<string | URL | undefined> = [];
    vi.spyOn(window, "open").mockImplementation((url) => {
      windows.push(url);
      return {} as Window;
    });
    const objects: Blob[] = [];
    URL.createObjectURL = (blob: Blob) => {
      objects.push(blob);
      return `blob:${objects.length}`;
    };
    URL.revokeObjectURL = () => {};
    await openComposerAttachment(
      { name: "n.txt", size: 4, type: "", file: new File(["text"], "n.txt") },
      opened().show,
    );
    await openComposerAttachment(
      { name: "q4.csv", size: 1, type: "text/csv", mailbox: "INBOX", uid: "2", partId: "02" },
      opened().show,
    );
    await openComposerAttachment(
      { name: "gone.txt", size: 1, type: "", serverPath: "/gone.txt" },
      opened().show,
    );
    expect(windows.slice(0, 2)).toEqual(["blob:1", "blob:2"]);
    expect(String(windows[2])).toMatch(/\/DOWNLOAD\/gone\.txt$/);
    expect(await objects[0].text()).toBe("text");
    expect((await objects[1].text()).replace(/\r\n/g, "\n")).toBe("month,total\noct,12\n");
  });
});
