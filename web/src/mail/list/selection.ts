// Selecting rows with the mouse: Shift for a range from the anchor, Ctrl or
// Meta to toggle one row, a plain click to open it; and the master checkbox.

export interface SelectionStore {
  selectedIds: ReadonlySet<string>;
  selectEmail(uid: string, folder: string): void;
  toggleSelect(uid: string): void;
  setSelected(uids: Iterable<string>): void;
}

export interface ClickKeys {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/**
 * Handles a row click; answers the new anchor. A Shift-click without an
 * anchor opens the row like a plain click.
 */
export function clickRow(
  store: SelectionStore,
  visibleUids: readonly string[],
  row: { uid: string; folder: string },
  keys: ClickKeys,
  anchor: string | null,
): string | null {
  if (keys.shiftKey && anchor !== null) {
    const from = visibleUids.indexOf(anchor);
    const to = visibleUids.indexOf(row.uid);
    if (from >= 0 && to >= 0) {
      const next = new Set(store.selectedIds);
      next.add(anchor);
      for (let i = Math.min(from, to); i <= Math.max(from, to); i++) next.add(visibleUids[i]);
      store.setSelected(next);
      window.getSelection()?.removeAllRanges();
    }
    return anchor;
  }
  if (keys.ctrlKey || keys.metaKey) {
    store.toggleSelect(row.uid);
    return row.uid;
  }
  store.selectEmail(row.uid, row.folder);
  return row.uid;
}

export type MasterState = "none" | "some" | "all";

export function masterState(
  selected: ReadonlySet<string>,
  visibleUids: readonly string[],
): MasterState {
  const count = visibleUids.filter((uid) => selected.has(uid)).length;
  if (count === 0) return "none";
  return count === visibleUids.length ? "all" : "some";
}

/** The selection after a master click; UIDs outside the visible rows stay as they are. */
export function masterToggled(
  selected: ReadonlySet<string>,
  visibleUids: readonly string[],
): Set<string> {
  const next = new Set(selected);
  if (masterState(selected, visibleUids) === "all") for (const uid of visibleUids) next.delete(uid);
  else for (const uid of visibleUids) next.add(uid);
  return next;
}

/** The selection kept to the visible rows; the dropped UIDs' number is logged. */
export function prunedToVisible(
  selected: ReadonlySet<string>,
  visibleUids: readonly string[],
): Set<string> {
  const visible = new Set(visibleUids);
  const kept = new Set([...selected].filter((uid) => visible.has(uid)));
  const dropped = selected.size - kept.size;
  if (dropped > 0) console.info("[EmailList] Pruning", dropped, "selected messages not shown");
  return kept;
}
