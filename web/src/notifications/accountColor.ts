// An account's colour: the same one of ten every time, as a badge class and
// as the RGB triple the notification centre tints its items with.

const CLASSES = [
  "bg-blue-500",
  "bg-emerald-500",
  "bg-amber-500",
  "bg-rose-500",
  "bg-violet-500",
  "bg-cyan-500",
  "bg-orange-500",
  "bg-pink-500",
  "bg-teal-500",
  "bg-indigo-500",
];

const RGB = [
  "59, 130, 246",
  "16, 185, 129",
  "245, 158, 11",
  "244, 63, 94",
  "139, 92, 246",
  "6, 182, 212",
  "249, 115, 22",
  "236, 72, 153",
  "20, 184, 166",
  "99, 102, 241",
];

export function accountColorIndex(accountId: string): number {
  let hash = 0;
  for (let i = 0; i < accountId.length; i++)
    hash = (Math.imul(hash, 31) + accountId.charCodeAt(i)) | 0;
  return Math.abs(hash) % CLASSES.length;
}

export function accountColorTw(accountId: string): string {
  return CLASSES[accountColorIndex(accountId)];
}

export function accountColorRgb(accountId: string): string {
  return RGB[accountColorIndex(accountId)];
}
