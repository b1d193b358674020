// Collapses the due operations that supersede one another before a replay:
// per target, a deletion makes what came before it moot, the newest of a
// last-wins kind stands for the older ones, and label changes merge.
import type { OutboxOp } from "./outbox";

const LAST_WINS = new Set([
  "mark_read",
  "flag",
  "edit_note",
  "edit_task",
  "edit_contact",
  "edit_calendar",
  "save_draft",
  "pref_set",
  "file_rename",
  "file_move",
  "file_acl_change",
  "share_change",
]);
const DELETIONS = new Set(["delete", "file_delete"]);

const byTs = (a: OutboxOp, b: OutboxOp) => a.ts - b.ts;

const labels = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];

/** The later label change carrying both: what either removed stays removed. */
function mergeLabels(earlier: OutboxOp, later: OutboxOp): OutboxOp {
  const remove = new Set([...labels(earlier.args.remove), ...labels(later.args.remove)]);
  const add = [...new Set([...labels(earlier.args.add), ...labels(later.args.add)])].filter(
    (label) => !remove.has(label),
  );
  return { ...later, args: { ...later.args, add, remove: [...remove] } };
}

/**
 * The operations of one target to replay. A label change merged into a later
 * one is listed under the later one's id in `absorbed`: the native entry of
 * the later one still holds only its own labels, so the earlier entry has to
 * stay until the merged change has reached the server.
 */
function collapseGroup(group: OutboxOp[], absorbed: Map<number, OutboxOp[]>): OutboxOp[] {
  group.sort(byTs);
  const firstDeletion = group.findIndex((op) => DELETIONS.has(op.kind));
  const rest = firstDeletion > 0 ? group.slice(firstDeletion) : group;
  const kept: OutboxOp[] = [];
  // Where the standing operation of each collapsing kind sits in `kept`.
  const standing = new Map<string, number>();
  for (const op of rest) {
    const at = standing.get(op.kind);
    if (at !== undefined && LAST_WINS.has(op.kind)) kept[at] = op;
    else if (at !== undefined && op.kind === "label") {
      const earlier = kept[at];
      const carried = absorbed.get(earlier.id) ?? [];
      absorbed.delete(earlier.id);
      absorbed.set(op.id, [...carried, group.find((o) => o.id === earlier.id)!]);
      kept[at] = mergeLabels(earlier, op);
    } else {
      if (LAST_WINS.has(op.kind) || op.kind === "label") standing.set(op.kind, kept.length);
      kept.push(op);
    }
  }
  return kept.sort(byTs);
}

export interface Coalesced {
  /** What to replay, in `ts` order. */
  kept: OutboxOp[];
  /** Operations that no longer need replaying. */
  superseded: OutboxOp[];
  /** Label changes merged into a kept one, by its id. */
  absorbed: Map<number, OutboxOp[]>;
}

export function coalesce(ops: readonly OutboxOp[]): Coalesced {
  const groups = new Map<string, OutboxOp[]>();
  for (const op of ops) {
    const group = groups.get(op.target);
    if (group) group.push(op);
    else groups.set(op.target, [op]);
  }
  const absorbed = new Map<number, OutboxOp[]>();
  const kept = [...groups.values()].flatMap((group) => collapseGroup(group, absorbed)).sort(byTs);
  const stays = new Set([
    ...kept.map((op) => op.id),
    ...[...absorbed.values()].flat().map((op) => op.id),
  ]);
  return { kept, superseded: ops.filter((op) => !stays.has(op.id)), absorbed };
}
