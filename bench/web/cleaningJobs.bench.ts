import { bench, describe } from "vitest";
import type { MessageSummary } from "../../web/src/mail/imap/types";
import type { CleaningJob } from "../../web/src/settings/cleaning/jobs";
import { evaluateJob, type CleaningApi } from "../../web/src/settings/cleaning/matching";

// New mail on a big account: every job looks at every summary's headers.
const WORDS = Array.from({ length: 2000 }, (_, i) => `w${(i * 7919) % 100000}`);
const pick = (i: number, n: number) => WORDS[(i * 31 + n * 17) % WORDS.length];

const messages: MessageSummary[] = Array.from({ length: 50_000 }, (_, i) => ({
  uid: String(i),
  mailbox: "INBOX",
  subject: `${pick(i, 1)} ${pick(i, 2)} ${pick(i, 3)} report`,
  from: [{ name: `Sender ${pick(i, 4)}`, email: `${pick(i, 5)}@example.test` }],
  to: [{ name: "Ann", email: "ann@example.test" }],
  cc: [],
  date: "2026-12-10T10:00:00Z",
  flags: [],
  size: 1000,
  has_attachments: false,
  preview: "",
}));

const jobs: CleaningJob[] = Array.from({ length: 10 }, (_, j) => ({
  id: `cj_${j}`,
  accountId: "acc",
  name: `Job ${j}`,
  enabled: true,
  sourceFolders: ["INBOX"],
  fields: ["subject", "from", "to", "cc"],
  // Words no summary holds, so every job reads every field of every message.
  keywords: Array.from({ length: 50 }, (_, k) => `absent-${j}-${k}`),
  mode: "any",
  targetFolder: "Archive",
  lookbackDays: 20,
}));

const api = {} as CleaningApi;

describe("cleaning jobs on new mail", () => {
  bench(
    "10 jobs of 50 keywords over 50,000 summaries (header fields)",
    async () => {
      for (const job of jobs) await evaluateJob(job, messages, api);
    },
    { iterations: 5, warmupIterations: 1 },
  );
});
