// The gate's flag, move back online and reconnect holder are the offline
// mode's own; the offline start lands with a later part of it and, until
// then, finds nothing cached.
export { markOnline, offlineMode, offlineReconnectCreds } from "../../offline/gate";
export type { ReconnectCreds } from "../../offline/gate";

export async function tryOfflineBoot(options: { force?: boolean } = {}): Promise<boolean> {
  void options;
  return false;
}

/** The stored top-level mailbox list of `user`; empty when none. */
export function getMailboxSnapshot(user: string): unknown[] {
  try {
    const value: unknown = JSON.parse(
      localStorage.getItem(`norva-offline-mailboxes-${user}`) ?? "[]",
    );
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}
