import { randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  clearUploaded,
  createDocumentFromTemplate,
  fileCopy,
  fileAttrRead,
  fileDirInfo,
  fileDirRename,
  fileList,
  fileLock,
  fileRead,
  fileRename,
  fileStore,
  fileUnlock,
  getDownloadUrl,
  getPreviewUrl,
  saveAttachmentToFiles,
  skinFileList,
  subscribeFiles,
  unsubscribeFiles,
  uploadFile,
} from "../../src/files/storage";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer } from "../helpers/zenroServer";
import { sentOps, signIn } from "./storageSession";

const { server } = useZenroServer();
useEngine();

async function download(url: string | null): Promise<Uint8Array> {
  const response = await fetch(url!);
  expect(response.status).toBe(200);
  return new Uint8Array(await response.arrayBuffer());
}

describe("uploads", () => {
  it.each([
    ["a 3-byte file", 3],
    ["a 10 MiB binary file", 10 * 1024 * 1024],
  ])(
    "writes %s that reads back byte-exact",
    async (_, size) => {
      await signIn(server());
      const bytes = new Uint8Array(randomBytes(size));
      const progress: number[] = [];
      await uploadFile("docs/up load#1.bin", new Blob([bytes]), (p) => progress.push(p));
      expect(progress.at(-1)).toBe(100);
      expect(progress.every((p, i) => p >= (progress[i - 1] ?? 0))).toBe(true);
      expect(
        Buffer.from(await download(getDownloadUrl("docs/up load#1.bin"))).equals(
          Buffer.from(bytes),
        ),
      ).toBe(true);
      expect(
        Buffer.from(await download(getPreviewUrl("/docs/up load#1.bin"))).equals(
          Buffer.from(bytes),
        ),
      ).toBe(true);
    },
    60000,
  );

  it("gives a refused write's error and keeps nothing", async () => {
    await signIn(server());
    server().switches.fileFailures = { fileWrite: ["/docs/x.bin"] };
    await expect(uploadFile("/docs/x.bin", new Blob(["abc"]))).rejects.toThrow(
      "storage failure forced by the test",
    );
    expect(server().files.node("ann", "/docs/x.bin")).toBeUndefined();
    await expect(uploadFile("/docs/y.bin", "not a file" as unknown as Blob)).rejects.toThrow(
      "Failed to read file",
    );
    expect(sentOps(server(), "fileWrite")).toHaveLength(1);
  });
});

describe("saving attachments", () => {
  it("copies the address's bytes into the storage, reporting each step", async () => {
    await signIn(server());
    const progress: number[] = [];
    await saveAttachmentToFiles(
      getDownloadUrl("/docs/report.txt")!,
      "/Music/report copy.txt",
      (p) => progress.push(p),
    );
    expect(progress).toEqual([10, 30, 50, 70, 100]);
    expect(server().files.node("ann", "/Music/report copy.txt")!.bytes.toString()).toBe("report");
  });

  it("reports the status of an address that fails", async () => {
    await signIn(server());
    const progress: number[] = [];
    await expect(
      saveAttachmentToFiles(getDownloadUrl("/docs/none.txt")!, "/Music/x.txt", (p) =>
        progress.push(p),
      ),
    ).rejects.toThrow("Failed to fetch attachment: 404");
    expect(progress).toEqual([10]);
    expect(server().files.node("ann", "/Music/x.txt")).toBeUndefined();
  });
});

describe("documents from templates", () => {
  it("writes the skin's template at the target and names a missing template", async () => {
    await signIn(server());
    await createDocumentFromTemplate("documenttemplate_text.docx", "docs/Plan.docx");
    expect(server().files.node("ann", "/docs/Plan.docx")!.bytes.toString("base64")).toBe(
      "UEsDBBQAAAAIAA==",
    );
    expect(sentOps(server(), "skinFileRead")[0]).toBe(
      '<skinFileRead fileName="documenttemplate_text.docx" type="binary" skinName="norva"/>',
    );
    await expect(createDocumentFromTemplate("nope.docx", "/docs/N.docx")).rejects.toThrow(
      "Template not found: nope.docx",
    );
    expect((await skinFileList()).map((f) => f.name)).toContain("documenttemplate_text.docx");
  });
});

describe("plain requests", () => {
  it("reads, lists, copies, stores uploads and subscribes as the server answers", async () => {
    const client = await signIn(server());
    expect(await fileRead("docs/report.txt", { position: 1, limit: 3 })).toMatchObject({
      content: "epo",
      size: 6,
    });
    expect(await fileList("/", { filter: "*.txt" })).toHaveLength(4);
    expect((await fileList("/docs", { showHidden: true })).map((e) => e.name)).toEqual([
      "report.txt",
    ]);
    await fileCopy("/docs/report.txt", "/Music/r.txt");
    await expect(fileCopy("/docs/report.txt", "/Music/r.txt")).rejects.toThrow("already exists");
    await fileCopy("/docs/report.txt", "/Music/r.txt", { overwrite: true });
    expect(await fileDirInfo("/")).toMatchObject({ fileCount: 6, dirCount: 4 });

    // The page's form classes are not the network's: the form is written out.
    const form =
      '--b1\r\nContent-Disposition: form-data; name="fileData"; filename="s.txt"\r\n' +
      "Content-Type: text/plain\r\n\r\nstored\r\n--b1--\r\n";
    const upload = `${server().url}/Session/${client.getSessionId()}/UPLOAD/u1`;
    const headers = { "Content-Type": "multipart/form-data; boundary=b1" };
    expect((await fetch(upload, { method: "POST", body: form, headers })).status).toBe(200);
    await fileStore("u1", "/docs/s.txt");
    expect(server().files.node("ann", "/docs/s.txt")!.bytes.toString()).toBe("stored");
    await clearUploaded("u1");
    await expect(fileStore("u1", "/docs/t.txt")).rejects.toThrow("upload is not found");

    const { lockToken, expires } = await fileLock("/a.txt", { timeout: 60, exclusive: true });
    expect(lockToken).toBe(server().files.node("ann", "/a.txt")!.lock!.token);
    expect(expires).toMatch(/^\d{8}T\d{6}$/);
    await fileUnlock("/a.txt", lockToken);
    await expect(fileUnlock("/a.txt", lockToken)).rejects.toThrow("storage file lock is not found");
    server().files.node("ann", "/a.txt")!.accessPwd = "k3Y";
    expect(await fileAttrRead("/a.txt")).toMatchObject({ fileName: "/a.txt", accessPwd: "k3Y" });
    await fileRename("/Music/r.txt", "/Music/s.txt");
    await fileDirRename("Music", "Tunes");
    expect(server().files.node("ann", "/Tunes/s.txt")).toBeDefined();
    expect(sentOps(server(), "fileLock")[0]).toBe(
      '<fileLock fileName="/a.txt" timeout="60" exclusive="yes"/>',
    );

    await subscribeFiles("~cara/Projects");
    await unsubscribeFiles("~cara");
    expect(server().files.subscriptions("ann")).toEqual([
      "~bob@example.test/Shared",
      "~bob@example.test/Shared/2026",
      "~cara/Projects",
    ]);
    expect(sentOps(server(), "fileSubUpdate")).toEqual([
      '<fileSubUpdate fileName="~cara/Projects" subscription="yes"/>',
      '<fileSubUpdate fileName="~cara" subscription="no"/>',
    ]);
  });
});
