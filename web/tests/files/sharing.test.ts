import { describe, expect, it, vi } from "vitest";
import {
  formatRightsStr,
  getDownloadUrl,
  getEditUrl,
  getFileACL,
  getFileAttributes,
  getPreviewUrl,
  getPublicUrl,
  getUploadUrl,
  getViewerUrl,
  removeFileACL,
  setFileACL,
  setShared,
  setUploadEnabled,
  setWopiEdit,
} from "../../src/files/storage";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer } from "../helpers/zenroServer";
import { sentOps, signIn } from "./storageSession";

const { server } = useZenroServer();
useEngine();

const KEY = /^[A-Za-z0-9]{8}$/;
const node = (path: string, user = "ann") => server().files.node(user, path)!;

describe("public links", () => {
  it("shares a folder with a new key and its allow_index file, and closes both again", async () => {
    await signIn(server());
    const random = vi.spyOn(crypto, "getRandomValues");
    const on = await setShared("docs", true, true);
    expect(random).toHaveBeenCalled();
    expect(on.key).toMatch(KEY);
    expect(on).toEqual({
      isShared: true,
      key: on.key,
      publicUrl: `${server().url}/~ann@127.0.0.1/docs`,
    });
    expect(node("/docs").accessPwd).toBe(on.key);
    expect([...node("/docs/allow_index").bytes]).toEqual([0]);

    const off = await setShared("docs", false, true);
    expect(off).toEqual({ isShared: false, key: null, publicUrl: null });
    expect(node("/docs").accessPwd).toBeNull();
    expect(server().files.node("ann", "/docs/allow_index")).toBeUndefined();
    expect(sentOps(server(), "fileAttrWrite")).toEqual([
      `<fileAttrWrite fileName="/docs"><accessPwd><key>${on.key}</key></accessPwd></fileAttrWrite>`,
      '<fileAttrWrite fileName="/docs"><accessPwd/></fileAttrWrite>',
    ]);
    expect(sentOps(server(), "fileWrite")).toEqual([
      '<fileWrite fileName="/docs/allow_index" type="binary" position="new"><base64>AA==</base64></fileWrite>',
    ]);
    expect(sentOps(server(), "fileRemove")).toEqual(['<fileRemove fileName="/docs/allow_index"/>']);
  });

  it("keeps a file's link when its folder refuses the allow_index write", async () => {
    await signIn(server());
    server().switches.fileFailures = { fileWrite: ["/Music/allow_index"] };
    const on = await setShared("/Music", true, true);
    expect(node("/Music").accessPwd).toBe(on.key);
    expect(
      vi.mocked(console.warn).mock.calls.some((c) => c[0] === "[files] allow_index write:"),
    ).toBe(true);
    // Turning off an unshared folder's link: the missing allow_index is no error.
    await expect(setShared("/private", false, true)).resolves.toMatchObject({ isShared: false });
  });

  it("draws keys of the 62 letters and digits evenly, dropping bytes past the last full round", async () => {
    await signIn(server());
    vi.spyOn(crypto, "getRandomValues").mockImplementation((array) => {
      (array as Uint8Array).set([248, 255, 0, 25, 26, 51, 52, 61, 62, 247]);
      return array;
    });
    expect((await setShared("/a.txt", true)).key).toBe("AZaz09A9");
  });
});

describe("upload and editing links", () => {
  it("creates the key first when uploads are turned on for an unshared folder", async () => {
    await signIn(server());
    const on = await setUploadEnabled("/docs", true);
    const key = node("/docs").accessPwd!;
    expect(key).toMatch(KEY);
    expect(on).toEqual({
      isUploadEnabled: true,
      accessPwd: key,
      uploadUrl: `${server().url}/sys/norvagw.wovk/upload/~ann@127.0.0.1/docs/pwd/${key}/`,
    });
    expect(node("/docs").custom).toEqual({ uploadEnabled: "1" });
    expect(node("/docs/allow_index")).toBeDefined();

    const attrs = await getFileAttributes("/docs", true);
    expect(attrs).toMatchObject({ isShared: true, isUploadEnabled: true, uploadUrl: on.uploadUrl });

    expect(await setUploadEnabled("/docs", false)).toEqual({
      isUploadEnabled: false,
      accessPwd: key,
      uploadUrl: null,
    });
    expect(node("/docs").custom).toEqual({ uploadEnabled: "0" });
    expect(server().files.node("ann", "/docs/allow_index")).toBeUndefined();
  });

  it("turns document editing on and off for a file and reports it", async () => {
    await signIn(server());
    const on = await setWopiEdit("/a.txt", true);
    const key = node("/a.txt").accessPwd!;
    const editUrl = `${server().url}/sys/norvagw.wovk/edit/~ann@127.0.0.1/a.txt/pwd/${key}/`;
    expect(on).toEqual({ isWopiEdit: true, accessPwd: key, editUrl });
    expect(await getFileAttributes("/a.txt")).toMatchObject({ isWopiEdit: true, editUrl });
    expect(await setWopiEdit("/a.txt", false)).toMatchObject({ isWopiEdit: false, editUrl: null });
    expect(await getFileAttributes("/a.txt")).toMatchObject({ isWopiEdit: false, editUrl: null });
    // Off on a file without a link makes no key.
    expect(await setWopiEdit("/B.txt", false)).toEqual({
      isWopiEdit: false,
      accessPwd: null,
      editUrl: null,
    });
    expect(node("/B.txt").accessPwd).toBeNull();
  });
});

describe("file attributes", () => {
  it.each([
    ["attribute", "child"],
    ["keyAttr", "attribute"],
    ["text", "child"],
    ["keyChild", "attribute"],
  ] as const)(
    "finds the key given as %s and editing given as a custom %s",
    async (accessKeyShape, customAttrShape) => {
      await signIn(server());
      Object.assign(server().switches, { accessKeyShape, customAttrShape });
      Object.assign(node("/a.txt"), { accessPwd: "Ab3dEf7h", custom: { wopiEdit: " 1 " } });
      expect(await getFileAttributes("/a.txt")).toMatchObject({
        path: "/a.txt",
        accessPwd: "Ab3dEf7h",
        isShared: true,
        publicUrl: `${server().url}/~ann@127.0.0.1/a.txt`,
        viewerUrl: `${server().url}/sys/norvagw.wovk/view/~ann@127.0.0.1/a.txt/pwd/Ab3dEf7h/`,
        isUploadEnabled: false,
        uploadUrl: null,
        isWopiEdit: true,
      });
    },
  );

  it("reports no link, no uploads and no editing for a plain file, and the lock list", async () => {
    await signIn(server());
    expect(await getFileAttributes("/B.txt")).toEqual({
      path: "/B.txt",
      accessPwd: null,
      isShared: false,
      publicUrl: null,
      viewerUrl: null,
      isUploadEnabled: false,
      uploadUrl: null,
      isWopiEdit: false,
      editUrl: null,
    });
    await expect(getFileAttributes("/missing.txt")).rejects.toThrow("storage file is not found");
  });

  it("counts uploads as off when the folder's listing fails", async () => {
    await signIn(server());
    await setUploadEnabled("/docs", true);
    server().switches.opErrorText = { fileList: "listing refused" };
    expect(await getFileAttributes("/docs", true)).toMatchObject({
      isShared: true,
      isUploadEnabled: false,
      uploadUrl: null,
    });
  });
});

describe("link addresses", () => {
  it.each([
    [
      "a private folder",
      () => getPublicUrl("/private/My Docs/a", "k3Y", true),
      "/filebrowser.wovk?subDir=~ann@127.0.0.1/protected/My%20Docs/pwd/k3Y/a",
    ],
    [
      "the same path as a file",
      () => getPublicUrl("/private/My Docs/a", "k3Y"),
      "/~ann@127.0.0.1/protected/My%20Docs/pwd/k3Y/a",
    ],
    [
      "a private folder whose names hold # and ?",
      () => getPublicUrl("/private/a#b/x?y", "k3Y", true),
      "/filebrowser.wovk?subDir=~ann@127.0.0.1/protected/a%23b/pwd/k3Y/x%3Fy",
    ],
    [
      "the private folder itself",
      () => getPublicUrl("private", "k3Y", true),
      "/filebrowser.wovk?subDir=~ann@127.0.0.1/protected/pwd/k3Y/",
    ],
    [
      "another owner's file",
      () => getViewerUrl("~bob@example.test/Shared/plan 1.txt", "k3Y"),
      "/sys/norvagw.wovk/view/~bob@example.test/Shared/plan%201.txt/pwd/k3Y/",
    ],
    [
      "another owner's folder for uploads",
      () => getUploadUrl("~cara/Projects", "k3Y"),
      "/sys/norvagw.wovk/upload/~cara/Projects/pwd/k3Y/",
    ],
    [
      "an editing link",
      () => getEditUrl("/docs/a b#.docx", "k3Y"),
      "/sys/norvagw.wovk/edit/~ann@127.0.0.1/docs/a%20b%23.docx/pwd/k3Y/",
    ],
  ])("builds the link of %s", async (_, build, expected) => {
    await signIn(server());
    expect(build()).toBe(server().url + expected);
  });

  it("builds the session addresses with encoded segments, and none without a key or session", async () => {
    expect(getDownloadUrl("/a.txt")).toBeNull();
    expect(getPreviewUrl("/a.txt")).toBeNull();
    const client = await signIn(server());
    const session = `${server().url}/Session/${client.getSessionId()}`;
    expect(getDownloadUrl("docs/a b#.txt")).toBe(`${session}/DOWNLOAD/docs/a%20b%23.txt`);
    expect(getPreviewUrl("/docs/a b#.txt")).toBe(`${session}/PRIVATE/docs/a%20b%23.txt`);
    expect(getPublicUrl("/a.txt", null)).toBeNull();
    expect(getViewerUrl("/a.txt", "")).toBeNull();
  });
});

describe("access lists", () => {
  it.each(["nested", "flat"] as const)(
    "reads %s access lists, replaces a user's entry and deletes the list with its last entry",
    async (aclShape) => {
      await signIn(server());
      server().switches.aclShape = aclShape;
      node("/docs").acl = [
        { key: "bob", rights: " rw " },
        { key: "", rights: "r" },
        { key: "cara", rights: "l" },
      ];
      expect(await getFileACL("docs")).toEqual([
        { user: "bob", rights: "rw", displayRights: "Read, Write" },
        { user: "cara", rights: "l", displayRights: "Custom" },
      ]);
      await setFileACL("docs", "bob", "rwa");
      expect(node("/docs").acl).toEqual([
        { key: "cara", rights: "l" },
        { key: "bob", rights: "rwa" },
      ]);
      await removeFileACL("docs", "cara");
      await removeFileACL("docs", "bob");
      expect(node("/docs").acl).toEqual([]);
      expect(sentOps(server(), "fileAttrWrite").slice(-2)).toEqual([
        '<fileAttrWrite fileName="/docs"><ACL><subKey key="bob">rwa</subKey></ACL></fileAttrWrite>',
        '<fileAttrWrite fileName="/docs"><ACL mode="delete"/></fileAttrWrite>',
      ]);
    },
  );

  it("escapes a user name and rights byte for byte", async () => {
    await signIn(server());
    await setFileACL("/a.txt", 'a&b"<x>', "r'w");
    expect(sentOps(server(), "fileAttrWrite")).toEqual([
      '<fileAttrWrite fileName="/a.txt"><ACL><subKey key="a&amp;b&quot;&lt;x&gt;">r&apos;w</subKey></ACL></fileAttrWrite>',
    ]);
    expect(await getFileACL("/a.txt")).toEqual([
      { user: 'a&b"<x>', rights: "r'w", displayRights: "Read, Write" },
    ]);
  });

  it.each([
    ["", "None"],
    ["rw", "Read, Write"],
    ["l", "Custom"],
    ["r", "Read"],
    ["lrswipkxtea", "Read, Write, Admin"],
    ["a", "Admin"],
  ])("words the rights %j as %s", (rights, words) => {
    expect(formatRightsStr(rights)).toBe(words);
  });
});
