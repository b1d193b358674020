// The ribbon above the module views: the button groups each route shows, the
// buttons the user hid, the named signals views raise for each other, the
// mail list's filter toggles, the actions components register for buttons
// they do not own, and the widths of the columns groups line up with.
import { defineStore } from "pinia";
import { reactive, ref, type Component } from "vue";

export const RIBBON_FULLY_HIDDEN_KEY = "norva-bar-ribbon-fully-hidden";

export interface RibbonButton {
  /** The key the hidden-button list names. */
  id: string;
  /** A translation key or a ready text. */
  label: string;
  icon?: Component;
  action?: () => void;
  disabled?: boolean;
  active?: boolean;
  /** A colour swatch before the label (menu entries of labels). */
  color?: string;
  /** A button with entries opens them as a menu instead of acting itself. */
  menu?: RibbonButton[];
  /** Tooltip, when it differs from the label. */
  title?: string;
}

/** Groups marked with a column line up with the page's sidebar or reading pane. */
export type RibbonColumn = "sidebar" | "viewer";

export interface RibbonGroup {
  id: string;
  label: string;
  column?: RibbonColumn;
  buttons: RibbonButton[];
}

export type ListFilter = "starred" | "unread" | "labels" | "hasAttachment";

const LIST_FILTERS: ListFilter[] = ["starred", "unread", "labels", "hasAttachment"];

function readFullyHidden(): boolean {
  try {
    const value = localStorage.getItem(RIBBON_FULLY_HIDDEN_KEY);
    return value === "1" || value === "true";
  } catch {
    return false;
  }
}

/** Whether the user hid the ribbon altogether; read once at start. */
export const ribbonFullyHidden = ref(readFullyHidden());

export const useRibbonStore = defineStore("ribbon", () => {
  const groupsByRoute = ref<Record<string, RibbonGroup[]>>({});
  const hiddenButtons = ref<string[]>([]);
  /** Inline toolbar id → true while hidden. */
  const inlineHidden = ref<Record<string, boolean>>({});
  /** Named counters (and "mailSort", a text) that views watch. */
  const signals = ref<Record<string, number | string>>({});
  const filters = reactive<Record<ListFilter, boolean>>({
    starred: false,
    unread: false,
    labels: false,
    hasAttachment: false,
  });
  const actions = new Map<string, () => unknown>();
  const sidebarWidth = ref(0);
  const viewerWidth = ref(0);
  const sharedFullScreenViewer = ref(false);

  function setGroups(route: string, groups: RibbonGroup[]): void {
    groupsByRoute.value = { ...groupsByRoute.value, [route]: groups };
  }

  function groupsFor(route: string): RibbonGroup[] {
    return groupsByRoute.value[route] ?? [];
  }

  function isHidden(buttonId: string): boolean {
    return hiddenButtons.value.includes(buttonId);
  }

  function setHiddenButtons(ids: string[]): void {
    hiddenButtons.value = [...ids];
  }

  function setInlineHidden(map: Record<string, boolean>): void {
    inlineHidden.value = { ...map };
  }

  function setFullyHidden(hidden: boolean): void {
    ribbonFullyHidden.value = hidden;
  }

  function fireSignal(name: string): void {
    const current = signals.value[name];
    signals.value[name] = (typeof current === "number" ? current : 0) + 1;
  }

  function fireSortSignal(field: string): void {
    signals.value.mailSort = `${field}:${Date.now()}`;
  }

  function toggleFilter(name: ListFilter): void {
    filters[name] = !filters[name];
  }

  function clearFilters(): void {
    for (const name of LIST_FILTERS) filters[name] = false;
  }

  const anyFilter = (): boolean => LIST_FILTERS.some((name) => filters[name]);

  function registerAction(name: string, action: () => unknown): void {
    actions.set(name, action);
  }

  function unregisterAction(name: string, action?: () => unknown): void {
    // A component unmounting after its successor registered leaves the new one.
    if (!action || actions.get(name) === action) actions.delete(name);
  }

  /** Runs a registered action; false when none is registered under the name. */
  function runAction(name: string): boolean {
    const action = actions.get(name);
    if (!action) return false;
    void action();
    return true;
  }

  function setColumns(sidebar: number, viewer: number): void {
    sidebarWidth.value = Math.max(0, sidebar);
    viewerWidth.value = Math.max(0, viewer);
  }

  return {
    groupsByRoute,
    hiddenButtons,
    inlineHidden,
    fullyHidden: ribbonFullyHidden,
    signals,
    filters,
    sidebarWidth,
    viewerWidth,
    sharedFullScreenViewer,
    setGroups,
    groupsFor,
    isHidden,
    setHiddenButtons,
    setInlineHidden,
    setFullyHidden,
    fireSignal,
    fireSortSignal,
    toggleFilter,
    clearFilters,
    anyFilter,
    registerAction,
    unregisterAction,
    runAction,
    setColumns,
  };
});

export function fireSignal(name: string): void {
  useRibbonStore().fireSignal(name);
}

export function fireSortSignal(field: string): void {
  useRibbonStore().fireSortSignal(field);
}
