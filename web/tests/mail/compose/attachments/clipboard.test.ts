import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it } from "vitest";
import { runCleanups } from "../../../../src/core/cleanup";
import {
  addAttachments,
  clipboardCount,
  clipboardItems,
  copyAttachments,
  copyComposerAttachment,
  hasClipboardData,
  pasteAttachments,
  readStagedBlob,
  stageBytes,
  type ClipboardItem,
} from "../../../../src/mail/compose/attachments";
import { useEngine } from "../../../helpers/engineFiles";
import { allRecords, openRaw } from "../../../helpers/fakeIndexedDB";
import { signInMail } from "../../../helpers/mailSession";
import { useZenroServer } from "../../../helpers/zenroServer";
import { fileGets } from "./session";

useEngine();
const { server } = useZenroServer();

// Each test starts with an empty clipboard and staging store.
beforeEach(() => runCleanups());

const settled = (items: readonly ClipboardItem[]) =>
  Promise.all(items.map((i) => i._materialized ?? Promise.resolve()));

const b64 = (text: string) => Buffer.from(text).toString("base64");
const text = (base64: string) => Buffer.from(base64, "base64").toString().replace(/\r\n/g, "\n");

async function waitForAsync(check: () => Promise<boolean>): Promise<void> {
  const deadline = Date.now() + 10000;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error("timed out waiting for the staging store");
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function stagedValues(): Promise<string[]> {
  const db = await openRaw("norvaClipboard");
  try {
    return ((await allRecords(db, "blobs")) as string[]).map(text);
  } finally {
    db.close();
  }
}

const report = {
  filename: "report.txt",
  type: "text/plain",
  size: 6,
  serverPath: "/docs/report.txt",
};
const csv = {
  filename: "q4.csv",
  type: "text/csv",
  size: 18,
  mailbox: "INBOX",
  uid: "2",
  partId: "02",
};

describe("the attachment clipboard", () => {
  it("keeps one item per source and shares its count", async () => {
    await signInMail(server());
    copyAttachments([report]);
    addAttachments([report, { ...report, filename: "other name" }, csv]);
    addAttachments([csv]);
    expect(clipboardItems.value.map((i) => i.filename)).toEqual(["report.txt", "q4.csv"]);
    expect([clipboardCount.value, hasClipboardData.value]).toEqual([2, true]);
    await pasteAttachments();
    expect([clipboardCount.value, hasClipboardData.value]).toEqual([0, false]);
  });

  it("stages every item's bytes in the norvaClipboard database as it arrives", async () => {
    await signInMail(server());
    const whole = {
      filename: "r.eml",
      type: "message/rfc822",
      size: 1,
      mailbox: "INBOX",
      uid: "2",
      partId: "",
    };
    copyAttachments([report, csv, whole]);
    await settled(clipboardItems.value);
    const keys = clipboardItems.value.map((i) => i.stagedKey!);
    for (const key of keys) expect(key).toMatch(/^clip_\d+_\d+$/);
    expect(text(await readStagedBlob(keys[0]))).toBe("report");
    expect(text(await readStagedBlob(keys[1]))).toBe("month,total\noct,12\n");
    expect(text(await readStagedBlob(keys[2]))).toContain("Subject: Quarterly report");
    expect(fileGets(server())).toEqual([
      "DOWNLOAD/docs/report.txt",
      "MIME/INBOX-MM-1/2-02-B/q4.csv",
      "MIME/INBOX/2/",
    ]);
  });

  it("copying replaces the list and deletes the old items' staged bytes, even while they are staging", async () => {
    await signInMail(server());
    copyAttachments([report]);
    await clipboardItems.value[0]._materialized;
    copyAttachments([csv]);
    const replaced = clipboardItems.value;
    copyAttachments([report]);
    expect(clipboardItems.value.map((i) => i.filename)).toEqual(["report.txt"]);
    await settled([...replaced, ...clipboardItems.value]);
    expect(replaced[0].stagedKey).toMatch(/^clip_/);
    // Deleting waits for the staging that was still running.
    let values: string[] = [];
    await waitForAsync(async () => (values = await stagedValues()).length === 1);
    expect(values).toEqual(["report"]);
  });

  it("pasting waits for staging, drops items without bytes and empties the clipboard", async () => {
    await signInMail(server());
    const missing = { ...report, filename: "gone.txt", serverPath: "/docs/gone.txt" };
    copyAttachments([missing, report, { ...csv, uid: "404" }]);
    const pasted = await pasteAttachments();
    expect(pasted).toEqual([
      {
        name: "report.txt",
        size: 6,
        type: "text/plain",
        stagedKey: expect.stringMatching(/^clip_/) as string,
      },
    ]);
    expect(clipboardItems.value).toEqual([]);
    expect(text(await readStagedBlob(pasted[0].stagedKey!))).toBe("report");
  });

  it("copying a staged composer attachment stages its bytes again under a new key", async () => {
    await signInMail(server());
    copyAttachments([csv]);
    await clipboardItems.value[0]._materialized;
    const key = await stageBytes(b64("composer bytes"));
    await copyComposerAttachment({ name: "c.bin", size: 14, type: "", stagedKey: key });
    const [item] = clipboardItems.value;
    expect(item).toMatchObject({ filename: "c.bin", size: 14 });
    expect(item.stagedKey).not.toBe(key);
    expect((await stagedValues()).sort()).toEqual(["composer bytes", "composer bytes"]);
  });

  it("copies a message entry as a whole message and a storage entry by its path", async () => {
    await signInMail(server());
    await copyComposerAttachment({
      name: "m.eml",
      size: 1,
      type: "message/rfc822",
      mailbox: "INBOX",
      uid: "2",
      partId: "x",
      isCompleteMessage: true,
    });
    expect(clipboardItems.value[0]).toMatchObject({ mailbox: "INBOX", uid: "2", partId: "" });
    await copyComposerAttachment({
      name: "r.txt",
      size: 1,
      type: "",
      serverPath: "/docs/report.txt",
    });
    expect(clipboardItems.value.map((i) => i.serverPath)).toEqual(["/docs/report.txt"]);
  });

  it("logout empties the clipboard and the staging store", async () => {
    await signInMail(server());
    copyAttachments([report, csv]);
    await settled(clipboardItems.value);
    await stageBytes(b64("composer"));
    await runCleanups();
    expect(clipboardItems.value).toEqual([]);
    expect(await stagedValues()).toEqual([]);
  });
});
