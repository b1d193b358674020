// Recognising a lost session and handing a loss seen by the long poll to the
// recovery.

import type { _ZENROClient } from "./client";
import { stopAsyncPoll } from "./asyncPoll";
import { triggerSessionExpired } from "./sessionState";

export const MAX_CONSECUTIVE_TERMINAL_FAILURES = 3;

const TITLE_PATTERN = /<title[^>]*>([\s\S]*?)<\/title>/i;
const NOT_FOUND_TITLES = /^(not found|session not found|session expired)$/i;
const DOCTYPE_NOT_FOUND = /<!DOCTYPE html>[\s\S]{0,120}?\bnot\s+found/i;

/** True for the server's not-found page, judged by its first 512 characters. */
export function isNotFoundHtml(text: string): boolean {
  if (!text) return false;
  const head = text.slice(0, 512);
  if (head.includes("NotFound.vusk")) return true;
  const title = TITLE_PATTERN.exec(head);
  if (title && NOT_FOUND_TITLES.test(title[1].trim())) return true;
  return DOCTYPE_NOT_FOUND.test(head);
}

export async function handleSessionLoss(client: _ZENROClient, reason: string): Promise<void> {
  if (client.sessionLost) return;
  console.warn("[ZENRO] session lost:", reason);
  stopAsyncPoll(client);
  const match = /\/Session\/[^/]+\//.exec(window.location.pathname);
  if (match) window.history.replaceState(window.history.state, "", "/");
  let recovered = false;
  try {
    recovered = await triggerSessionExpired(reason);
  } catch (err) {
    console.error("[ZENRO] session recovery threw:", err);
  }
  if (recovered || client.intentionalLogout) return;
  client.consecutiveTerminalFailures += 1;
  if (client.consecutiveTerminalFailures >= MAX_CONSECUTIVE_TERMINAL_FAILURES) {
    client.escalateSessionUnrecoverable(
      `${client.consecutiveTerminalFailures} consecutive failed recoveries (${reason})`,
    );
  }
}
