import type { installFakeShell } from "./fakeShell";

export interface OutboxRow {
  id: number;
  ts: number;
  account_id: string;
  kind: string;
  target: string;
  args_json: string;
  base_ts: number | null;
  status: string;
  attempts: number;
  next_attempt_at: number | null;
  last_error: string | null;
  done_ts: number | null;
}

/**
 * Answers the native outbox commands from rows in memory, with the state
 * rules of the native queue; `Date.now()` is its clock.
 */
export function installFakeOutbox(shell: ReturnType<typeof installFakeShell>) {
  const rows: OutboxRow[] = [];
  let nextId = 1;
  const row = (id: unknown) => rows.find((r) => r.id === Number(id));
  const unfinished = (r: OutboxRow) => r.status !== "done";
  shell.answer("offline_outbox_enqueue", (a) => {
    const now = Date.now();
    rows.push({
      id: nextId,
      ts: now,
      account_id: String(a.accountId),
      kind: String(a.kind),
      target: String(a.target),
      args_json: String(a.argsJson),
      base_ts: (a.baseTs as number | null) ?? null,
      status: "pending",
      attempts: 0,
      next_attempt_at: now,
      last_error: null,
      done_ts: null,
    });
    return nextId++;
  });
  shell.answer("offline_outbox_pending", (a) =>
    rows
      .filter((r) => r.status === "pending" && (r.next_attempt_at ?? 0) <= Date.now())
      .sort((x, y) => x.ts - y.ts || x.id - y.id)
      .slice(0, Number(a.limit)),
  );
  shell.answer("offline_outbox_all", (a) =>
    rows
      .filter(unfinished)
      .sort((x, y) => y.ts - x.ts)
      .slice(0, Number(a.limit)),
  );
  shell.answer("offline_outbox_mark_inflight", (a) => {
    const r = row(a.id);
    if (r?.status === "pending") Object.assign(r, { status: "inflight", attempts: r.attempts + 1 });
    return null;
  });
  shell.answer("offline_outbox_mark_done", (a) => {
    Object.assign(row(a.id) ?? {}, { status: "done", done_ts: Date.now(), last_error: null });
    return null;
  });
  shell.answer("offline_outbox_mark_failed", (a) => {
    Object.assign(row(a.id) ?? {}, { status: "failed", last_error: a.lastError });
    return null;
  });
  shell.answer("offline_outbox_mark_conflict", (a) => {
    Object.assign(row(a.id) ?? {}, { status: "conflict", last_error: a.lastError });
    return null;
  });
  shell.answer("offline_outbox_mark_pending", (a) => {
    Object.assign(row(a.id) ?? {}, {
      status: "pending",
      next_attempt_at: a.nextAttemptAt,
      last_error: a.lastError ?? null,
    });
    return null;
  });
  shell.answer("offline_outbox_delete", (a) => {
    const at = rows.findIndex((r) => r.id === Number(a.id));
    if (at >= 0) rows.splice(at, 1);
    return at >= 0;
  });
  shell.answer("offline_outbox_counts", () => {
    const counts = { pending: 0, inflight: 0, failed: 0, conflict: 0, done: 0 };
    for (const r of rows) counts[r.status as keyof typeof counts] += 1;
    return counts;
  });
  return {
    rows,
    /** One row, by id. */
    get: (id: number) => row(id)!,
    /** A row as if a crash had left it sent half-way. */
    add: (fields: Partial<OutboxRow> & Pick<OutboxRow, "kind" | "target" | "args_json">) => {
      const now = Date.now();
      rows.push({
        id: nextId,
        ts: now,
        account_id: "__ovk__",
        base_ts: null,
        status: "pending",
        attempts: 0,
        next_attempt_at: now,
        last_error: null,
        done_ts: null,
        ...fields,
      });
      return nextId++;
    },
  };
}
