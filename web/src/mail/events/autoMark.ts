// The timers that mark an opened message read, and the messages the user
// marked unread since, which the next tick leaves alone.

export const pendingAutoMarkTimers = new Map<string, ReturnType<typeof setTimeout>>();
export const recentUserUnreadKeys = new Set<string>();

const keyOf = (folder: string, uid: string) => `${folder}:${uid}`;

export function cancelPendingAutoMark(folder: string, uid: string): void {
  const key = keyOf(folder, uid);
  const timer = pendingAutoMarkTimers.get(key);
  if (timer === undefined) return;
  clearTimeout(timer);
  pendingAutoMarkTimers.delete(key);
}

export function cancelAutoMarkAndSuppressNextTick(folder: string, uid: string): void {
  cancelPendingAutoMark(folder, uid);
  recentUserUnreadKeys.add(keyOf(folder, uid));
}
