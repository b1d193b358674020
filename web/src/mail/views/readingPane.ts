// What the reading pane shows, and when a tile of an attachment search
// counts as picked.
import { ref, watch, type Ref } from "vue";

export type PaneContent = "tiles" | "conversation" | "viewer";

export interface PaneState {
  attachmentSearch: boolean;
  searchActive: boolean;
  tilePicked: boolean;
  conversationMode: boolean;
  threadSelected: boolean;
}

export function paneContent(state: PaneState): PaneContent {
  if (state.attachmentSearch && state.searchActive && !state.tilePicked) return "tiles";
  if (state.conversationMode && state.threadSelected) return "conversation";
  return "viewer";
}

/** `tilePicked`, kept by the search and selection changes that govern it. */
export function useTilePicked(sources: {
  attachmentSearch: () => boolean;
  searchActive: () => boolean;
  searchLoading: () => boolean;
  selectedUid: () => string | null;
}): Ref<boolean> {
  const picked = ref(false);
  watch(sources.attachmentSearch, (on) => {
    if (!on) picked.value = false;
  });
  watch(sources.searchLoading, (loading) => {
    if (loading) picked.value = false;
  });
  watch(sources.selectedUid, (uid) => {
    if (uid !== null && sources.attachmentSearch() && sources.searchActive()) picked.value = true;
  });
  return picked;
}
