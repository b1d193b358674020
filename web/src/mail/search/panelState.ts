// The panel's form, kept while the panel is closed so that the list's
// results and the form that found them stay together until "Clear".

import { reactive, ref } from "vue";
import { registerCleanup } from "../../core/cleanup";
import { emptyForm, type SearchForm } from "./searchForm";

export const panelForm = reactive<SearchForm>(emptyForm());
/** A search ran since the last clear. */
export const panelSearched = ref(false);
export const panelBusy = ref(false);

export function resetPanel(): void {
  Object.assign(panelForm, emptyForm());
  panelSearched.value = false;
  panelBusy.value = false;
}

registerCleanup("searchPanel", () => {
  resetPanel();
});
