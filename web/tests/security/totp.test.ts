// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  base32Decode,
  base32Encode,
  rawSecretToBase32,
  verifyTotpCode,
} from "../../src/settings/security/totp";

const SECRET = base32Encode(new TextEncoder().encode("12345678901234567890"));

const at = (seconds: number) => vi.setSystemTime(seconds * 1000);

afterEach(() => vi.useRealTimers());

describe("the one-time-code check", () => {
  it.each([
    [59, "287082"],
    [1111111109, "081804"],
    [1111111111, "050471"],
    [1234567890, "005924"],
    [2000000000, "279037"],
    [20000000000, "353130"],
  ])("accepts the code of second %i", async (seconds, code) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    at(seconds);
    expect(await verifyTotpCode(SECRET, code)).toBe(true);
  });

  it("accepts one step early or late, refuses two, and trims only the ends", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    // "287082" is the code of step 1 (seconds 30 to 59).
    const cases: Array<[number, string, boolean]> = [
      [59 - 30, "287082", true],
      [59 + 30, "287082", true],
      [59 + 60, "287082", false],
      [1111111109 - 60, "081804", false],
      [59, " 287082 ", true],
      [59, "287 082", false],
      [59, "28708", false],
    ];
    for (const [seconds, code, accepted] of cases) {
      at(seconds);
      expect(await verifyTotpCode(SECRET, code), `${code} at ${seconds}`).toBe(accepted);
    }
  });

  it("answers false for an unusable secret", async () => {
    expect(await verifyTotpCode("", "123456")).toBe(false);
  });
});

describe("base32", () => {
  it("shows the raw secret from the server in base32", () => {
    expect(rawSecretToBase32(btoa("12345678901234567890"))).toBe(
      "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
    );
    // The last group is filled with zero bits; no padding.
    expect(base32Encode(new Uint8Array([0xff]))).toBe("74");
  });

  it("drops spaces and '=', upper-cases, skips other characters and partial bytes", () => {
    const bytes = (text: string) => [...base32Decode(text)];
    expect(bytes("gezd gnbv==")).toEqual(bytes("GEZDGNBV"));
    expect(bytes("GE-ZD!GN.BV1")).toEqual(bytes("GEZDGNBV"));
    expect(bytes("GEZDGNBV")).toEqual([0x31, 0x32, 0x33, 0x34, 0x35]);
    // Seven characters carry 35 bits: four bytes, three bits dropped.
    expect(bytes("GEZDGNB")).toEqual([0x31, 0x32, 0x33, 0x34]);
  });
});
