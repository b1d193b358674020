// Directories this user has had created already: a set for the page, and a
// local-storage key per directory so that a reload does not ask again.

const created = new Set<string>();

function storageUser(): string {
  return (
    sessionStorage.getItem("norva-wopi-u") || localStorage.getItem("norva-offline-last-user") || "_"
  );
}

const keyOf = (directory: string) => `norva-filedircreate:${storageUser()}:${directory}`;

export function isDirectoryCreated(directory: string): boolean {
  return created.has(directory) || localStorage.getItem(keyOf(directory)) === "1";
}

export function rememberDirectoryAsked(directory: string): void {
  created.add(directory);
}

export function rememberDirectoryCreated(directory: string): void {
  try {
    localStorage.setItem(keyOf(directory), "1");
  } catch {
    // A full storage only costs one request more after a reload.
  }
}

export function forgetCreatedDirectory(directory: string): void {
  created.delete(directory);
  localStorage.removeItem(keyOf(directory));
}

/** The page's set only: the local-storage keys outlive a sign-out. */
export function clearCreatedDirectories(): void {
  created.clear();
}
