// What a move or copy is asked to do and how far it has come.

/** A message to move: its UID and folder ("__imap__/<account>/<mailbox>" for an IMAP folder). */
export interface MoveSource {
  uid: string;
  folder: string;
  from?: string;
  subject?: string;
}

export type MoveTarget =
  { kind: "ovk"; folder: string } | { kind: "imap"; accountId: string; mailbox: string };

export interface MoveOptions {
  operation?: "move" | "copy";
  deleteAfter?: boolean;
  concurrency?: number;
}

export interface MoveError {
  uid: string;
  folder: string;
  message: string;
}

export interface MoveProgress {
  total: number;
  processed: number;
  succeeded: number;
  skipped: number;
  failed: number;
  cancelled: boolean;
  errors: MoveError[];
  currentMail?: { from: string; subject: string };
}

export interface CrossMoveHandle {
  cancel(): void;
  /** Calls the listener at once with the current progress; answers the unsubscribe. */
  subscribe(listener: (progress: MoveProgress) => void): () => void;
  result: Promise<MoveProgress>;
}

export interface DispatchResult {
  mode: "fast" | "cross";
  handle?: CrossMoveHandle;
  done: Promise<unknown>;
}
