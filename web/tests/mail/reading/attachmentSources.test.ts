// Where the desktop program finds an attachment to show: the offline store,
// then the attachment cache (a copy that fails the content check is dropped),
// then the server through the native download, which also fills the cache.
import { Blob as NodeBlob } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { markOffline, markOnline } from "../../../src/offline/gate";
import { installFakeShell } from "../../helpers/fakeShell";

const cache = vi.hoisted(() => ({
  entry: null as null | { data: Blob },
  removed: [] as unknown[][],
  filled: [] as unknown[][],
}));
vi.mock("../../../src/core/client", async (original) => ({
  ...(await original<object>()),
  getZENROClient: () => ({ getSessionId: () => "S1", getBaseUrl: () => "https://srv" }),
}));
vi.mock("../../../src/mail/cache/attachments", () => ({
  getCachedAttachment: async () => cache.entry,
  removeCachedAttachment: async (...args: unknown[]) => void cache.removed.push(args),
  cacheAttachment: async (...args: unknown[]) => void cache.filled.push(args),
}));

const { downloadAttachment, NOT_OFFLINE, viewAttachment } =
  await import("../../../src/mail/reading/attachmentActions");
const { attachmentUrl, sourceUrl } = await import("../../../src/mail/reading/messageBody");

const PDF = { partId: "2", filename: "plan.pdf", type: "application/pdf", size: 9 };
const target = { folder: "INBOX", uid: "7", att: PDF };
const URL_OF_PDF = "https://srv/Session/S1/MIME/INBOX-MM-1/7-2-B/plan.pdf";
const b64 = (text: string) => Buffer.from(text).toString("base64");

let shell: ReturnType<typeof installFakeShell>;
const commands = () => shell.calls.map((c) => c.command).filter((c) => !c.startsWith("plugin:"));

beforeEach(() => {
  shell = installFakeShell();
  shell.answer("offline_attachment_get", () => null);
  cache.entry = null;
  cache.removed.length = 0;
  cache.filled.length = 0;
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response("%PDF-1.4"));
  markOnline("test");
});
afterEach(() => {
  shell.uninstall();
  vi.restoreAllMocks();
  markOnline("test");
});

describe("viewing an attachment in the desktop program", () => {
  it("takes the offline store's copy first", async () => {
    shell.answer("offline_attachment_get", () => ({ data_b64: b64("%PDF-stored") }));
    await viewAttachment(target);
    const open = shell.calls.find((c) => c.command === "save_to_temp_and_open")!;
    expect(open.args).toMatchObject({ base64Data: b64("%PDF-stored"), filename: "plan.pdf" });
    expect(open.args.mimeType).toBe("application/pdf");
    expect(commands()).not.toContain("download_and_open");
  });

  it("opens a cached copy that is what it claims", async () => {
    cache.entry = { data: new NodeBlob(["%PDF-cached"]) as Blob };
    await viewAttachment(target);
    expect(shell.calls.find((c) => c.command === "save_to_temp_and_open")!.args.base64Data).toBe(
      b64("%PDF-cached"),
    );
    expect(cache.removed).toEqual([]);
  });

  it("drops a cached HTML page posing as the PDF and downloads it again", async () => {
    cache.entry = { data: new NodeBlob(["<!DOCTYPE html><p>sign in</p>"]) as Blob };
    await viewAttachment(target);
    expect(cache.removed).toEqual([["INBOX", "7", "2"]]);
    expect(commands()).not.toContain("save_to_temp_and_open");
    expect(shell.calls.find((c) => c.command === "download_and_open")!.args).toMatchObject({
      url: URL_OF_PDF,
      filename: "plan.pdf",
      mimeType: "application/pdf",
    });
    await vi.waitFor(() => expect(cache.filled).toHaveLength(1));
  });

  it("says so offline when no copy is kept", async () => {
    markOffline("test");
    await expect(viewAttachment(target)).rejects.toThrow(NOT_OFFLINE);
    expect(commands()).not.toContain("download_and_open");
  });

  it.each(["download_and_open", "download_to_disk"])(
    "fails when %s answers an error status",
    async (command) => {
      shell.fail(command, `HTTP 404 from ${URL_OF_PDF}`);
      const run = command === "download_to_disk" ? downloadAttachment : viewAttachment;
      await expect(run(target)).rejects.toThrow(`HTTP 404 from ${URL_OF_PDF}`);
    },
  );

  it("downloads a server attachment to disk under its name", async () => {
    await downloadAttachment(target);
    expect(shell.calls.find((c) => c.command === "download_to_disk")!.args).toEqual({
      url: URL_OF_PDF,
      suggestedFilename: "plan.pdf",
    });
  });
});

describe("attachment and source addresses", () => {
  it.each([
    ["INBOX", "a b.pdf", "https://srv/Session/S1/MIME/INBOX-MM-1/7-2-B/a%20b.pdf"],
    ["Work/Q1 plans", "x#1", "https://srv/Session/S1/MIME/Work%2FQ1%20plans-MM-1/7-2-B/x%231"],
    [
      "__imap__/acc1/Lists/Käse news",
      "logo.png",
      "attachment://localhost/imap/acc1/Lists/K%C3%A4se%20news/7/2/logo.png",
    ],
  ])("%s, %s", (folder, filename, url) => {
    expect(attachmentUrl(folder, "7", { partId: "2", filename })).toBe(url);
  });

  it("links the raw source of a server message", () => {
    expect(sourceUrl("Work/Q1", "7")).toBe("https://srv/Session/S1/MIME/Work%2FQ1/7-P.txt");
  });
});
