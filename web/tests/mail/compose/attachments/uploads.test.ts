import { describe, expect, it } from "vitest";
import { cleanupSession } from "../../../../src/core/sessionState";
import {
  cleanUploadName,
  httpUploadFile,
  newUploadId,
  uploadInlineImage,
} from "../../../../src/mail/compose/uploads";
import { signInMail } from "../../../helpers/mailSession";
import { useEngine } from "../../../helpers/engineFiles";
import { useZenroServer } from "../../../helpers/zenroServer";
import { takeUpload, useNodeFormClasses } from "./session";

useEngine();
const { server } = useZenroServer();
useNodeFormClasses();

const draws =
  (...values: number[]) =>
  () =>
    values.shift()!;

describe("uploads to the session", () => {
  it.each([
    ["Résumé 2024 (final).pdf", "R_sum_2024_final_.pdf"],
    ["a  b__c?!.txt", "a_b_c_.txt"],
    ["plain-name_1.TXT", "plain-name_1.TXT"],
  ])("cleans %j to %j", (name, cleaned) => {
    expect(cleanUploadName(name)).toBe(cleaned);
  });

  it.each([
    [[0], "0"],
    [[999_999_999], "999999999"],
    [[1_000_000_042], "42"],
    [[4_000_000_000, 4_294_967_295, 7], "7"],
    [[3_999_999_999], "999999999"],
  ])("draws %j into the upload id %s", (values, id) => {
    expect(newUploadId(draws(...values))).toBe(id);
  });

  it("posts the bytes byte-exact in fileData at the session's UPLOAD URL under the cleaned name", async () => {
    await signInMail(server());
    const bytes = new Uint8Array([0, 255, 13, 10, 37, 80, 68, 70]);
    const file = new File([bytes], "Résumé 2024 (final).pdf", { type: "application/pdf" });
    const id = await httpUploadFile(file, { random: draws(123_000_456) });
    expect(id).toBe("123000456");
    expect(
      server().requests.map((r) => [r.method, r.path.replace(/[^/]+\/UPLOAD/, "*/UPLOAD")]),
    ).toContainEqual(["POST", "/Session/*/UPLOAD/123000456"]);
    const kept = takeUpload(server(), id)!;
    expect(kept.name).toBe("R_sum_2024_final_.pdf");
    expect([...kept.bytes]).toEqual([...bytes]);
  });

  it("names an inline image after its content id and subtype, png by default", async () => {
    await signInMail(server());
    const data = btoa("\x89PNG");
    const gif = await uploadInlineImage({ data, mimeType: "image/gif", contentId: "logo.1@x" });
    const bare = await uploadInlineImage({ data, mimeType: "", contentId: "pic" });
    expect(takeUpload(server(), gif)).toMatchObject({ name: "inline-logo.1.gif" });
    expect(takeUpload(server(), bare)).toMatchObject({ name: "inline-pic.png" });
    expect(takeUpload(server(), gif)!.bytes.toString("latin1")).toBe("\x89PNG");
  });

  it("fails without a session and on a server error, with the status and its text", async () => {
    cleanupSession();
    const file = new File(["x"], "x.txt");
    await expect(httpUploadFile(file)).rejects.toThrow("No active session");
    await signInMail(server());
    server().switches.failUploads = 1;
    await expect(httpUploadFile(file)).rejects.toThrow("Upload failed: 500 Internal Server Error");
  });
});
