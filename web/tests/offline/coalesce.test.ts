import { describe, expect, it } from "vitest";
import { coalesce } from "../../src/offline/coalesce";
import type { OutboxOp } from "../../src/offline/outbox";

let nextId = 1;
const op = (kind: string, target: string, ts: number, args: Record<string, unknown> = {}) =>
  ({
    id: nextId++,
    ts,
    accountId: "__ovk__",
    kind,
    target,
    args,
    baseTs: null,
    status: "pending",
    attempts: 0,
    nextAttemptAt: ts,
    lastError: null,
    doneTs: null,
  }) as OutboxOp;

// Each case: the queue, the (kind@ts) replayed, the ts of the superseded ones.
const cases: Array<[string, OutboxOp[], string[], number[]]> = [
  [
    "three mark_read on one target collapse into the newest",
    [op("mark_read", "I:1", 1), op("mark_read", "I:1", 2), op("mark_read", "I:1", 3)],
    ["mark_read@3"],
    [1, 2],
  ],
  [
    "a flag change before a deletion is dropped; one after it is kept",
    [op("flag", "I:4", 1), op("delete", "I:4", 2), op("flag", "I:4", 3)],
    ["delete@2", "flag@3"],
    [1],
  ],
  [
    "other targets and kept kinds are untouched and stay in ts order",
    [
      op("move", "I→A:1", 5),
      op("flag", "I:2", 1),
      op("copy", "I→A:1", 3),
      op("copy", "I→A:1", 4),
      op("flag", "I:3", 2),
    ],
    ["flag@1", "flag@2", "copy@3", "copy@4", "move@5"],
    [],
  ],
  [
    "last-wins kinds collapse per kind within a target",
    [
      op("pref_set", "pref:Theme", 1),
      op("edit_note", "note:n", 2),
      op("pref_set", "pref:Theme", 3),
      op("edit_note", "note:n", 4),
      op("file_rename", "file:/a", 5),
      op("file_rename", "file:/a", 6),
    ],
    ["pref_set@3", "edit_note@4", "file_rename@6"],
    [1, 2, 5],
  ],
  [
    "file_delete drops the file changes before it",
    [
      op("file_rename", "file:/a", 1),
      op("share_change", "file:/a", 2),
      op("file_delete", "file:/a", 3),
    ],
    ["file_delete@3"],
    [1, 2],
  ],
  [
    "a mark_read collapsed with the newest, in a queue arriving out of order",
    [op("mark_read", "I:1", 9), op("mark_read", "I:1", 4)],
    ["mark_read@9"],
    [4],
  ],
];

describe("coalescing", () => {
  it.each(cases)("%s", (_name, ops, replayed, superseded) => {
    const result = coalesce(ops);
    expect(result.kept.map((o) => `${o.kind}@${o.ts}`)).toEqual(replayed);
    expect(result.superseded.map((o) => o.ts).sort((a, b) => a - b)).toEqual(superseded);
  });

  it.each<[string, Array<Record<string, unknown>>, { add: string[]; remove: string[] }]>([
    [
      "an add then a remove of A replays as a removal of A",
      [{ add: ["A"] }, { remove: ["A"] }],
      { add: [], remove: ["A"] },
    ],
    ["adds accumulate", [{ add: ["A"] }, { add: ["B"] }], { add: ["A", "B"], remove: [] }],
    [
      "a removal is kept even when added back later",
      [{ remove: ["A"] }, { add: ["A", "B"] }, { remove: ["C"] }],
      { add: ["B"], remove: ["A", "C"] },
    ],
  ])("labels: %s", (_name, changes, merged) => {
    const ops = changes.map((args, i) =>
      op("label", "I:7", i + 1, { folder: "I", uid: "7", ...args }),
    );
    const { kept, superseded, absorbed } = coalesce(ops);
    expect(kept).toHaveLength(1);
    expect(kept[0].id).toBe(ops[ops.length - 1].id);
    expect(kept[0].args).toEqual({ folder: "I", uid: "7", ...merged });
    // The earlier entries go only once the merged change is through.
    expect(superseded).toEqual([]);
    expect(absorbed.get(kept[0].id)!.map((o) => o.id)).toEqual(ops.slice(0, -1).map((o) => o.id));
  });
});
