// How an avatar is drawn when there is no photo, and its sizes.

export type AvatarSize = "xs" | "sm" | "md" | "lg" | "xl";

export const AVATAR_PIXELS: Readonly<Record<AvatarSize, number>> = {
  xs: 20,
  sm: 28,
  md: 44,
  lg: 64,
  xl: 96,
};

function label(name?: string, id?: string): string {
  return name?.trim() || id?.trim() || "?";
}

export function avatarInitial(name?: string, id?: string): string {
  // A name as mail writes it may come quoted ("\"Lee, Pat\" <pat@…>"): the
  // quotes are no initial.
  const text = label(name, id).replace(/^["'\s]+/, "") || "?";
  // The first code point, so that a name starting with an emoji keeps it whole.
  return String.fromCodePoint(text.codePointAt(0)!).toUpperCase();
}

/** A stable hue per person: a 32-bit string hash over the UTF-16 code units. */
export function avatarHue(name?: string, id?: string): number {
  const text = label(name, id);
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) >>> 0;
  return h % 360;
}

export function presenceDotPixels(size: number): { dot: number; icon: number } {
  const dot = Math.max(10, Math.round(0.27 * size));
  return { dot, icon: Math.round(0.85 * dot) };
}
