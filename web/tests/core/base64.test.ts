import { describe, expect, it } from "vitest";
import { base64ToBytes, blobToBase64, bytesToBase64 } from "../../src/core/base64";

describe("base64", () => {
  it("encodes a blob exactly as the byte encoder does, every byte value and the padding cases", async () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    for (const bytes of [new Uint8Array(0), all.subarray(0, 1), all.subarray(0, 2), all]) {
      const text = await blobToBase64(new Blob([bytes]));
      expect(text).toBe(bytesToBase64(bytes));
      expect([...base64ToBytes(text)]).toEqual([...bytes]);
    }
  });
});
