import { afterEach, describe, expect, it, vi } from "vitest";
import {
  clearCacheEncryption,
  decryptData,
  encryptData,
  getEncryptedUsername,
  initCacheEncryption,
  isEncryptionReady,
} from "../../../src/mail/cache/cacheUser";

afterEach(() => {
  clearCacheEncryption();
  vi.restoreAllMocks();
});

const shared = { name: "shared" };
const cyclic: Record<string, unknown> = { name: "loop" };
cyclic.self = cyclic;

describe("cache value encoding", () => {
  it.each([
    ["a plain value", { subject: "Grüße ✓", n: 3 }, { subject: "Grüße ✓", n: 3 }],
    ["keys beginning __v_", { __v_skip: true, __v_raw: {}, __view: 1 }, { __view: 1 }],
    ["the key __ob__", { __ob__: { dep: 1 }, uid: "5" }, { uid: "5" }],
    ["an object met twice", { a: shared, b: shared }, { a: { name: "shared" } }],
    ["an object inside itself", cyclic, { name: "loop" }],
    ["a date", { date: new Date(Date.UTC(2024, 0, 3)) }, { date: "2024-01-03T00:00:00.000Z" }],
  ])("round-trips %s", async (_, value, expected) => {
    await initCacheEncryption("ann");
    const text = encryptData(value);
    expect(text).toMatch(/^[A-Za-z0-9+/]+=*$/);
    expect(decryptData(text)).toEqual(expected);
  });

  it("writes standard base64 of the UTF-8 JSON text", async () => {
    await initCacheEncryption("ann");
    expect(encryptData({ s: "é" })).toBe(Buffer.from('{"s":"é"}', "utf8").toString("base64"));
  });

  it.each([
    ["not base64", "%%%"],
    ["base64 of broken UTF-8", Buffer.from([0x7b, 0xff, 0x7d]).toString("base64")],
    ["base64 of text that is no JSON", Buffer.from("{oops").toString("base64")],
  ])("reads %s as nothing and logs it", async (_, text) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await initCacheEncryption("ann");
    expect(decryptData(text)).toBeNull();
    expect(error).toHaveBeenCalledWith("[Cache Crypto] Decryption failed (wrong key or corrupted)");
  });

  it("needs a cache user", async () => {
    expect(isEncryptionReady()).toBe(false);
    expect(() => encryptData({})).toThrow("Encryption not initialized");
    expect(() => decryptData("e30=")).toThrow("Encryption not initialized");
    await initCacheEncryption("ann");
    expect([isEncryptionReady(), getEncryptedUsername()]).toEqual([true, "ann"]);
    clearCacheEncryption();
    expect([isEncryptionReady(), getEncryptedUsername()]).toEqual([false, null]);
  });
});
