// The suggestion list of a recipient field: filled 150 ms after the last
// keystroke, with a highlighted entry the arrow keys move.
import { onBeforeUnmount, ref } from "vue";
import { searchRecipients, type AutocompleteEntry } from "./completion";

const TYPING_PAUSE_MS = 150;

export function useSuggestions() {
  const entries = ref<AutocompleteEntry[]>([]);
  const highlighted = ref(-1);
  const open = ref(false);
  let timer: ReturnType<typeof setTimeout> | undefined;

  function close(): void {
    clearTimeout(timer);
    open.value = false;
    highlighted.value = -1;
  }

  function schedule(text: string): void {
    clearTimeout(timer);
    if (!text) return close();
    timer = setTimeout(() => {
      entries.value = searchRecipients(text);
      highlighted.value = entries.value.length ? 0 : -1;
      open.value = entries.value.length > 0;
    }, TYPING_PAUSE_MS);
  }

  /** Moves the highlight by `step`, kept between `lowest` and the last entry. */
  function move(step: number, lowest = 0): void {
    const last = entries.value.length - 1;
    highlighted.value = Math.max(lowest, Math.min(last, highlighted.value + step));
  }

  const current = (): AutocompleteEntry | undefined => entries.value[highlighted.value];

  onBeforeUnmount(() => clearTimeout(timer));
  return { entries, highlighted, open, close, schedule, move, current };
}
