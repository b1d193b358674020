import { bench, describe } from "vitest";
import { coalesce } from "../../web/src/offline/coalesce";
import type { OutboxOp } from "../../web/src/offline/outbox";

// A long offline spell: 10,000 due entries over 2,000 messages, mixing the
// collapsing kinds, label merges and deletions.
const KINDS = ["mark_read", "flag", "label", "label", "delete"] as const;
const due: OutboxOp[] = Array.from({ length: 10_000 }, (_, i) => {
  const kind = KINDS[Math.floor(i / 2000) % KINDS.length];
  const uid = String(i % 2000);
  return {
    id: i + 1,
    ts: 1_800_000_000_000 + i,
    accountId: "__ovk__",
    kind,
    target: `INBOX:${uid}`,
    args:
      kind === "label"
        ? { folder: "INBOX", uid, add: [`$label${i % 3}`], remove: [`$label${(i + 1) % 3}`] }
        : { folder: "INBOX", uids: [uid], read: true },
    baseTs: null,
    status: "pending",
    attempts: 0,
    nextAttemptAt: null,
    lastError: null,
    doneTs: null,
  };
});

describe("coalescing the due outbox", () => {
  bench("10,000 entries over 2,000 targets", () => {
    coalesce(due);
  });
});
