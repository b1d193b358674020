// Recognising a lost session, and the texts and limits of losing one.

export const MAX_CONSECUTIVE_TERMINAL_FAILURES = 3;
export const SESSION_RECOVERED_TEXT = "Session recovered — retry request";
export const SESSION_UNRECOVERABLE_TEXT = "Session unrecoverable — re-login required";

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
