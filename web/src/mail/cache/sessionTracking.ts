// The folders synced since sign-in.
const synced = new Set<string>();

export function markFolderSyncedThisSession(folder: string): void {
  synced.add(folder);
}

export function isFolderSyncedThisSession(folder: string): boolean {
  return synced.has(folder);
}

export function getFoldersSyncedThisSession(): string[] {
  return Array.from(synced);
}

export function clearSessionSyncTracking(): void {
  synced.clear();
}
