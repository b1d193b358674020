// The one search state the search panel and the mail store read: server
// searches fill it from their task's events, local searches publish theirs
// in one go.

import { computed, reactive, ref } from "vue";

/** One hit as the engine's result reader and the local index give it. */
export interface SearchResult {
  uid: string;
  mailbox: string;
  from: string;
  to: string;
  cc?: string;
  bcc?: string;
  subject: string;
  date?: Date;
  size: number;
  flags: string[];
  read: boolean;
  flagged: boolean;
  hasAttachment: boolean;
  labels: string[];
  attachments?: unknown[];
}

export interface SearchState {
  active: boolean;
  loading: boolean;
  finished: boolean;
  error: string | null;
  taskRef: string | null;
  setName: string;
  resultsCount: number;
  results: SearchResult[];
  isAttachmentSearch: boolean;
  attachmentExtensionFilter: string[];
  attachmentContentMatches: Record<string, string[]>;
  receivedFirstResults: boolean;
}

export const searchState = reactive<SearchState>(emptyState());

export const searchResults = computed(() => searchState.results);
export const isSearchActive = computed(() => searchState.active);
export const isSearchLoading = computed(() => searchState.loading);
export const isSearchFinished = computed(() => searchState.finished);
export const searchError = computed(() => searchState.error);
export const isAttachmentSearch = computed(() => searchState.isAttachmentSearch);
export const attachmentExtensionFilter = computed(() => searchState.attachmentExtensionFilter);
export const attachmentContentMatches = computed(() => searchState.attachmentContentMatches);

export const isSearchPanelOpen = ref(false);
/** Rows shown of more matches than a local road lists. */
export interface FtsTruncation {
  shown: number;
  total: number;
}

export const ftsTruncation = ref<FtsTruncation | null>(null);
export const searchProgressText = ref("");

function emptyState(): SearchState {
  return {
    active: false,
    loading: false,
    finished: false,
    error: null,
    taskRef: null,
    setName: "",
    resultsCount: 0,
    results: [],
    isAttachmentSearch: false,
    attachmentExtensionFilter: [],
    attachmentContentMatches: {},
    receivedFirstResults: false,
  };
}

export const resultKey = (hit: { mailbox: string; uid: string }) => `${hit.mailbox}:${hit.uid}`;

/** Back to no search at all. */
export function resetSearchState(): void {
  Object.assign(searchState, emptyState());
  ftsTruncation.value = null;
  searchProgressText.value = "";
}

/** Drops the hits of those messages (after moves and deletes). */
export function removeFromSearchResults(mailbox: string, uids: Array<string | number>): void {
  const gone = new Set(uids.map(String));
  searchState.results = searchState.results.filter(
    (hit) => hit.mailbox !== mailbox || !gone.has(String(hit.uid)),
  );
}
