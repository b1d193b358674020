// The mail screen's pane sizes: dragged within their bounds, stored when a
// drag ends.
import type { UiPreferences } from "../../app/preferences/usePreferences";

export type PaneSize =
  | "sidebarWidth"
  | "readingPaneWidth"
  | "searchReadingPaneWidth"
  | "readingPaneHeight"
  | "sidebarAgendaHeight";

export const PANE_BOUNDS: Readonly<Record<PaneSize, readonly [number, number]>> = {
  sidebarWidth: [120, 300],
  readingPaneWidth: [300, 1400],
  searchReadingPaneWidth: [300, 1400],
  readingPaneHeight: [160, 900],
  sidebarAgendaHeight: [120, 600],
};

export const clampPane = (key: PaneSize, value: number): number =>
  Math.min(PANE_BOUNDS[key][1], Math.max(PANE_BOUNDS[key][0], value));

export interface PaneSizing {
  prefs: UiPreferences;
  setPref: (key: PaneSize, value: number, save?: boolean) => void;
  /** The search panel is open or a search is active. */
  searching: () => boolean;
}

export function usePaneSizes({ prefs, setPref, searching }: PaneSizing) {
  const position = () => prefs.mailReadingPanePosition;
  const widthKey = (): PaneSize => (searching() ? "searchReadingPaneWidth" : "readingPaneWidth");
  const paneKey = (): PaneSize => (position() === "bottom" ? "readingPaneHeight" : widthKey());
  const move = (key: PaneSize, value: number) => setPref(key, clampPane(key, value), false);

  return {
    paneKey,
    onSidebarResize: (delta: number) => move("sidebarWidth", prefs.sidebarWidth + delta),
    // The pane sits after its handle: a drag towards it makes it smaller.
    onPaneResize: (delta: number) => move(paneKey(), Number(prefs[paneKey()]) - delta),
    onAgendaResize: (delta: number) =>
      move("sidebarAgendaHeight", prefs.sidebarAgendaHeight - delta),
    onResizeEnd(): void {
      const store = (key: PaneSize) => setPref(key, Number(prefs[key]));
      store("sidebarWidth");
      if (prefs.mailSidebarAgenda) store("sidebarAgendaHeight");
      if (position() !== "off") store(paneKey());
    },
  };
}
