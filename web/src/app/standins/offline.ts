// Stand-in for the offline mode until it lands: the flag the sign-in guard
// reads, the gate's move back online, the reconnect holder of the status bar
// and an offline start that finds nothing cached.
import { ref } from "vue";

export interface ReconnectCreds {
  server: string;
  username: string;
  password: string;
}

export const offlineMode = ref(false);

/** Held in memory only, for the status bar's Connect. */
export const offlineReconnectCreds = ref<ReconnectCreds | null>(null);

export function markOnline(reason: string): void {
  void reason;
}

export async function tryOfflineBoot(options: { force?: boolean } = {}): Promise<boolean> {
  void options;
  return false;
}
