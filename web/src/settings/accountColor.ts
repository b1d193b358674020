// Stand-in until the settings' account colours land: one of ten badge
// colours, the same for an account every time.
const COLOURS = [
  "bg-blue-500",
  "bg-emerald-500",
  "bg-amber-500",
  "bg-rose-500",
  "bg-violet-500",
  "bg-cyan-500",
  "bg-lime-600",
  "bg-orange-500",
  "bg-fuchsia-500",
  "bg-teal-500",
];

export function accountColorTw(id: string): string {
  let hash = 0;
  for (const ch of id) hash = (hash * 31 + ch.charCodeAt(0)) | 0;
  return COLOURS[Math.abs(hash) % COLOURS.length];
}
