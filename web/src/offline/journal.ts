// What the store observers share: hooking a store's actions and journaling
// one of them, its entry marked done once the action reached the server and
// left pending when it did not.
import { OVK_ACCOUNT } from "./folderKeys";
import { enqueue, markDone } from "./outbox";

/** Set on the first argument of an action that the replay itself calls. */
export const REPLAY_MARKER = Symbol.for("offline-replay-in-flight");

export interface ActionCall {
  name: string;
  args: unknown[];
  after(callback: (result: unknown) => void): void;
  onError(callback: (error: unknown) => void): void;
}

export interface ObservableStore {
  $onAction?: (callback: (call: ActionCall) => void) => () => void;
}

export interface JournalOp {
  kind: string;
  args: Record<string, unknown>;
  target?: string;
}

export function isReplayCall(args: unknown[]): boolean {
  const first = args[0];
  return typeof first === "object" && first !== null && REPLAY_MARKER in first;
}

/** Journals now; the entry stays pending unless the action succeeds. */
export async function journal(op: JournalOp, baseTs: number): Promise<number> {
  try {
    return await enqueue(OVK_ACCOUNT, op.kind, op.args, { target: op.target, baseTs });
  } catch {
    return -1;
  }
}

export async function settle(id: Promise<number>): Promise<void> {
  try {
    const entry = await id;
    if (entry >= 0) await markDone(entry);
  } catch {
    // the entry stays pending and is replayed
  }
}
