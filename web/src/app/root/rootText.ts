// Texts and looks of the root component: translations with an English
// fallback, and the buddy-request avatar.
import { t } from "../i18n";

/** The translation of `key`; `fallback` when the tables have no usable text. */
export function tFallback(key: string, fallback: string): string {
  try {
    const text: unknown = t(key);
    if (typeof text !== "string" || text === key || text.trim() === "") return fallback;
    return text;
  } catch {
    return fallback;
  }
}

export function getInitials(name: string): string {
  const words = name.split(/\s+/).filter(Boolean);
  const initials = words.length >= 2 ? words[0][0] + words[words.length - 1][0] : name.slice(0, 2);
  return initials.toUpperCase();
}

const AVATAR_PALETTE = [
  "#ef4444",
  "#f97316",
  "#f59e0b",
  "#84cc16",
  "#22c55e",
  "#14b8a6",
  "#06b6d4",
  "#3b82f6",
  "#6366f1",
  "#8b5cf6",
  "#a855f7",
  "#d946ef",
  "#ec4899",
  "#f43f5e",
];
const DEFAULT_AVATAR_COLOR = "#3b82f6";

export function getAvatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = name.charCodeAt(i) + (((h | 0) << 5) - h);
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length] ?? DEFAULT_AVATAR_COLOR;
}
