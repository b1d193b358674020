// The records the mail caches keep, as far as the caches look into them.

/** A message summary as the mail layer passes it; the caches keep the rest as is. */
export interface CachedEmail {
  uid: string | number;
  date?: Date | string;
  flags?: string[];
  cc?: unknown;
  [field: string]: unknown;
}

export interface FolderMeta {
  uidValidity?: number | string;
  messageCount?: number;
  /** Milliseconds; 0 marks the folder stale. */
  lastSync: number;
  syncID?: string;
  clientID?: string;
}

export interface SearchOptions {
  filters?: { dateFrom?: Date | number; dateTo?: Date | number; [key: string]: unknown };
  [key: string]: unknown;
}
