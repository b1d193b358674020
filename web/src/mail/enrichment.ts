// Stand-in until the background search-index enrichment lands.
import { ref } from "vue";

/** True while the enrichment runs. */
export const enrichBusy = ref(false);
