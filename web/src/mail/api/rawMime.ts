// The raw-message road, loaded on first use: the server's MIME URLs of a
// message, fetched and parsed by the native host. Which URL form this server
// answers is learnt once per session.

import { peekZENROClient } from "../../core/client";
import { redactSecrets } from "../../core/debugLog";
import { getErrorMessage } from "../../core/errors";
import { invoke } from "../../core/native";
import type { SmimeInfo } from "./fullEmail";

export interface RawAttachment {
  partId: string;
  filename: string;
  contentType: string;
  size: number;
  contentID?: string;
  disposition?: string;
  [key: string]: unknown;
}

export interface RawMimeMessage {
  htmlBody?: string;
  textBody?: string;
  attachments?: RawAttachment[];
  headers?: Record<string, string>;
  messageId?: string;
  references?: string;
  smime?: Pick<SmimeInfo, "signed" | "needsVerification">;
}

let winner: { sessionId: string; index: number } | null = null;

function session(): { base: string; sessionId: string } | null {
  const client = peekZENROClient();
  const base = client?.getBaseUrl() ?? "";
  const sessionId = client?.getSessionId() ?? "";
  return base && sessionId ? { base, sessionId } : null;
}

/** The three URL forms of a message, or none without a session. */
export function buildCandidateUrls(folder: string, uid: string): string[] {
  const current = session();
  if (!current) return [];
  const root = `${current.base}/Session/${current.sessionId}/MIME/`;
  const box = encodeURIComponent(folder);
  return [
    `${root}${box}-MM-1/${uid}-P.txt`,
    `${root}${box}/${uid}-P.txt`,
    `${root}${box}/${uid}-B`,
  ];
}

export function buildRawEmlUrl(folder: string, uid: string): string | undefined {
  return buildCandidateUrls(folder, uid)[0];
}

const fetchAndParse = (url: string) =>
  invoke<RawMimeMessage>("ovk_fetch_and_parse_rfc822", { url });

/** Fails with a text whose URLs carry the session id masked. */
const masked = (err: unknown) => new Error(redactSecrets(getErrorMessage(err)));

export async function fetchAndParseRawMime(folder: string, uid: string): Promise<RawMimeMessage> {
  const current = session();
  const urls = buildCandidateUrls(folder, uid);
  if (!current || urls.length === 0) throw new Error("session not ready");
  if (winner && winner.sessionId !== current.sessionId) winner = null;
  if (winner) {
    try {
      return await fetchAndParse(urls[winner.index]);
    } catch (err) {
      throw masked(err);
    }
  }
  const failures: string[] = [];
  for (const [index, url] of urls.entries()) {
    try {
      const parsed = await fetchAndParse(url);
      winner = { sessionId: current.sessionId, index };
      return parsed;
    } catch (err) {
      failures.push(`[${index}] ${getErrorMessage(err)}`);
    }
  }
  throw masked(`all patterns failed: ${failures.join(" | ")} url0=${urls[0]}`);
}
