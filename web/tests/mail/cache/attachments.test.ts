// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { clearCacheEncryption, initCacheEncryption } from "../../../src/mail/cache/cacheUser";
import { closeCacheDB } from "../../../src/mail/cache/database";
import {
  cacheAttachment,
  clearAttachmentCache,
  getAttachmentCacheStats,
  getCachedAttachment,
  hasAttachment,
  removeEmailAttachments,
} from "../../../src/mail/cache/attachments";

const MiB = 1024 * 1024;

beforeEach(async () => {
  freshIndexedDB();
  await initCacheEncryption("ann");
});
afterEach(() => {
  closeCacheDB();
  clearCacheEncryption();
});

function bytes(size: number): Uint8Array<ArrayBuffer> {
  const data = new Uint8Array(size);
  for (let i = 0; i < size; i++) data[i] = (i * 7) & 0xff;
  return data;
}

describe("attachment cache", () => {
  it("keeps 1 MiB and gives it back as a blob of its stored type", async () => {
    const data = bytes(MiB);
    await cacheAttachment("INBOX", 5, "2", "plan.pdf", "application/pdf", new Blob([data]));
    const cached = await getCachedAttachment("INBOX", 5, "2");
    expect(cached).toMatchObject({
      folder: "INBOX",
      uid: "5",
      partId: "2",
      filename: "plan.pdf",
      type: "application/pdf",
      username: "ann",
    });
    expect(cached!.data).toBeInstanceOf(Blob);
    expect(cached!.data.type).toBe("application/pdf");
    const back = Buffer.from(await cached!.data.arrayBuffer());
    expect(back.equals(data)).toBe(true);
    expect(await getAttachmentCacheStats()).toEqual({ count: 1, totalSize: MiB });
  });

  it("does not keep 12 MiB, but keeps exactly 10 MiB", async () => {
    await cacheAttachment(
      "INBOX",
      5,
      "2",
      "big.bin",
      "application/octet-stream",
      new Blob([bytes(12 * MiB)]),
    );
    expect(await hasAttachment("INBOX", 5, "2")).toBe(false);
    await cacheAttachment(
      "INBOX",
      5,
      "3",
      "edge.bin",
      "application/octet-stream",
      new Blob([bytes(10 * MiB)]),
    );
    expect(await hasAttachment("INBOX", 5, "3")).toBe(true);
  });

  it("removes a message's attachments and clears only the user's", async () => {
    const blob = new Blob(["x"], { type: "text/plain" });
    await cacheAttachment("INBOX", 5, "1", "a.txt", "text/plain", blob);
    await cacheAttachment("INBOX", 5, "2", "b.txt", "text/plain", blob);
    await cacheAttachment("INBOX", 6, "1", "c.txt", "text/plain", blob);
    await removeEmailAttachments("INBOX", 5);
    expect(await getAttachmentCacheStats()).toEqual({ count: 1, totalSize: 1 });
    await initCacheEncryption("bob");
    await cacheAttachment("INBOX", 6, "1", "c.txt", "text/plain", blob);
    await clearAttachmentCache();
    expect(await getAttachmentCacheStats()).toEqual({ count: 0, totalSize: 0 });
    await initCacheEncryption("ann");
    expect(await hasAttachment("INBOX", 6, "1")).toBe(true);
  });
});
