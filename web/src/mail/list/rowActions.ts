// What the row menu and the move flow hand on: clipboard entries of whole
// messages, the messages of a move and the label of its progress.
import type { ClipboardItem } from "../compose/attachments/clipboard";
import type { MoveSource, MoveTarget } from "../move";
import type { ListRow } from "./rows";

/** The rows a menu entry covers: the selection when the row is in it, else the row. */
export function rowsConcerned(
  row: ListRow,
  selected: ReadonlySet<string>,
  rows: readonly ListRow[],
): ListRow[] {
  if (!selected.has(row.uid)) return [row];
  return rows.filter((r) => selected.has(r.uid));
}

/** Whole messages as clipboard entries, each named after its subject. */
export function messageClipboardItems(rows: readonly ListRow[], folder: string): ClipboardItem[] {
  return rows.map((r) => ({
    filename: `${r.subject || "message"}.eml`,
    type: "message/rfc822",
    size: r.size,
    partId: "",
    mailbox: folder,
    uid: r.uid,
  }));
}

/** The messages of a move or copy, with sender and subject from the listed rows. */
export function moveSources(
  byFolder: ReadonlyMap<string, string[]>,
  rows: readonly ListRow[],
  selected: ReadonlySet<string>,
  currentFolder: string,
): MoveSource[] {
  const listed = new Map(rows.map((r) => [`${r.folder}:${r.uid}`, r]));
  const sources: MoveSource[] = [];
  for (const [folder, uids] of byFolder) {
    for (const uid of uids) {
      const row = listed.get(`${folder}:${uid}`);
      sources.push({ uid, folder, from: row?.from ?? "", subject: row?.subject ?? "" });
    }
  }
  if (sources.length === 0 && selected.size > 0)
    return [...selected].map((uid) => ({ uid, folder: currentFolder }));
  return sources;
}

export function progressLabel(picked: string, target: MoveTarget): string {
  if (picked) return picked;
  return target.kind === "ovk" ? target.folder : `${target.accountId}:${target.mailbox}`;
}
