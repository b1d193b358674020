import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { beforeEach, vi } from "vitest";
import { peekZENROClient } from "../../../../src/core/client";
import type { ZenroServer } from "../../../helpers/zenroServer";

/**
 * jsdom's form, blob and file classes are foreign to Node's fetch (a file's
 * name would be lost); the page has one family, so the tests use Node's.
 */
export function useNodeFormClasses(): void {
  beforeEach(async () => {
    const form = await new Response("", {
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
    }).formData();
    vi.stubGlobal("FormData", form.constructor);
    vi.stubGlobal("Blob", NodeBlob);
    vi.stubGlobal("File", NodeFile);
  });
}

/** The upload the server keeps for the page's session under the id. */
export function takeUpload(server: ZenroServer, id: string) {
  const session = server.sessions.get(peekZENROClient()!.getSessionId())!;
  return server.calendar.uploads.take(session, id);
}

/** The paths of the MIME and download GETs the server received. */
export const fileGets = (server: ZenroServer): string[] =>
  server.requests
    .filter((r) => r.method === "GET" && /\/(MIME|DOWNLOAD)\//.test(r.path))
    .map((r) => r.path.replace(/^\/Session\/[^/]+\//, ""));
