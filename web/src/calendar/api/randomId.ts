/** `length` random base-36 characters, for ids that must not collide. */
export function randomBase36(length: number): string {
  return Array.from(crypto.getRandomValues(new Uint8Array(length)), (b) =>
    (b % 36).toString(36),
  ).join("");
}
