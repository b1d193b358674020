// Feedback views refresh when the notify hub reports a change of the named kinds.
import { getCurrentInstance, onBeforeUnmount } from "vue";

interface NotifyDetail {
  kind?: string;
  payload?: unknown;
}

/** Calls back on "norva-notify" events of the given kinds; answers the stop function (also run on unmount). */
export function useFeedbackLiveUpdates(
  callback: (detail: NotifyDetail) => void,
  { kinds }: { kinds: string[] },
): () => void {
  const listener = (event: Event) => {
    const detail = ((event as CustomEvent).detail ?? {}) as NotifyDetail;
    if (detail.kind && kinds.includes(detail.kind)) callback(detail);
  };
  window.addEventListener("norva-notify", listener);
  const stop = () => window.removeEventListener("norva-notify", listener);
  if (getCurrentInstance()) onBeforeUnmount(stop);
  return stop;
}
