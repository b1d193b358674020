// Stand-in until the prefetch scheduler lands: the job record and the queue's
// entry point that the mail layer feeds. Nothing runs the jobs yet.

export interface PrefetchJob {
  kind: string;
  target: string;
  /** Higher runs first. */
  priority: number;
  payload: Record<string, unknown>;
  createdAt?: number;
  attempts?: number;
}

export function enqueueJob(job: PrefetchJob): void {
  void job;
}
