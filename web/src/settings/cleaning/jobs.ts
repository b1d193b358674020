// The user's cleaning jobs: kept as a server preference so they follow the
// user, with a local copy per user for starts without the server.
import { getZENROClient } from "../../core/client";
import { getPrefs, updateCachedPref } from "../../core/prefs";

export type MatchField = "subject" | "from" | "to" | "cc" | "replyTo" | "body" | "headerAny";

export interface CleaningJob {
  id: string;
  accountId: string;
  name: string;
  enabled: boolean;
  sourceFolders: string[];
  fields: MatchField[];
  keywords: string[];
  mode: "any" | "all";
  targetFolder: string;
  lookbackDays: number;
  olderThanDays?: number;
  hasAttachment?: boolean;
  unread?: boolean;
}

/** The fields a job can look in; the body ones need the message fetched. */
export const MATCH_FIELDS: readonly { id: MatchField; label: string; body: boolean }[] = [
  { id: "subject", label: "Subject", body: false },
  { id: "from", label: "From (name + address)", body: false },
  { id: "to", label: "To", body: false },
  { id: "cc", label: "Cc", body: false },
  { id: "replyTo", label: "Reply-To", body: false },
  { id: "body", label: "Body (text + html)", body: true },
  { id: "headerAny", label: "Any header", body: true },
];

export const PREF_NAME = "QuarnCleaningJobs";
const MIRROR_PREFIX = "norva-cleaning-jobs:";
const DEFAULT_LOOKBACK = 20;

const unique = (list: readonly string[]): string[] => [...new Set(list)];

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** Trimmed, without empties or repeats, and with the defaults the list needs. */
export function normaliseJob(job: CleaningJob): CleaningJob {
  const days = job.lookbackDays as unknown;
  return {
    ...job,
    name: typeof job.name === "string" ? job.name.trim() : "",
    sourceFolders: unique(
      texts(job.sourceFolders)
        .map((f) => f.trim())
        .filter(Boolean),
    ),
    keywords: unique(
      texts(job.keywords)
        .map((k) => k.trim())
        .filter(Boolean),
    ),
    fields: unique(texts(job.fields)) as MatchField[],
    targetFolder: typeof job.targetFolder === "string" ? job.targetFolder.trim() : "",
    mode: typeof job.mode === "string" ? job.mode : "any",
    lookbackDays:
      typeof days === "number" && Number.isFinite(days) && days >= 0 ? days : DEFAULT_LOOKBACK,
  };
}

// The local copy belongs to the signed-in user: accounts are the machine's,
// so another user's jobs would move mail under this user's session.
function currentUser(): string {
  try {
    const name = getZENROClient().getUserName();
    if (name) return name;
  } catch {
    // No session yet: an offline start names its user below.
  }
  return localStorage.getItem("norva-offline-last-user") ?? "";
}

function mirrorKey(): string | null {
  const user = currentUser();
  return user ? MIRROR_PREFIX + user : null;
}

function readMirror(): CleaningJob[] {
  const key = mirrorKey();
  if (!key) return [];
  try {
    const value: unknown = JSON.parse(localStorage.getItem(key) ?? "[]");
    return Array.isArray(value) ? (value as CleaningJob[]) : [];
  } catch {
    return [];
  }
}

function writeMirror(jobs: CleaningJob[]): void {
  const key = mirrorKey();
  if (key) localStorage.setItem(key, JSON.stringify(jobs));
}

function parseJobs(text: unknown): CleaningJob[] {
  if (typeof text !== "string" || !text.trim()) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value
      .filter((job): job is CleaningJob => !!job && typeof job === "object")
      .map(normaliseJob);
  } catch {
    return [];
  }
}

/** The jobs of the cached preference, else of the local copy. */
export async function loadJobs(): Promise<CleaningJob[]> {
  const jobs = parseJobs(getPrefs()[PREF_NAME]);
  if (jobs.length === 0) return readMirror();
  writeMirror(jobs);
  return jobs;
}

/**
 * The preference element. A "]]>" in the text would end the CDATA section
 * early, so each one is split across two sections.
 */
export function jobsPrefXml(json: string): string {
  return `<${PREF_NAME}><![CDATA[${json.replaceAll("]]>", "]]]]><![CDATA[>")}]]></${PREF_NAME}>`;
}

export async function saveJobs(jobs: CleaningJob[]): Promise<void> {
  const list = jobs.map(normaliseJob);
  const json = JSON.stringify(list);
  await getZENROClient().request("prefsStore", { body: jobsPrefXml(json) });
  updateCachedPref(PREF_NAME, json);
  writeMirror(list);
}

function newJobId(): string {
  const random = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) =>
    (b % 36).toString(36),
  ).join("");
  return `cj_${random}${Date.now().toString(36)}`;
}

/** Adds the job, or replaces the one of its id; answers the saved list. */
export async function upsertJob(job: Partial<CleaningJob>): Promise<CleaningJob[]> {
  const full: CleaningJob = {
    name: "Untitled job",
    enabled: true,
    sourceFolders: ["INBOX"],
    fields: ["from"],
    keywords: [],
    mode: "any",
    targetFolder: "",
    lookbackDays: DEFAULT_LOOKBACK,
    accountId: "",
    ...job,
    id: job.id || newJobId(),
  };
  const jobs = await loadJobs();
  const at = jobs.findIndex((j) => j.id === full.id);
  const next = at >= 0 ? jobs.map((j, i) => (i === at ? full : j)) : [...jobs, full];
  await saveJobs(next);
  return next.map(normaliseJob);
}

export async function deleteJob(id: string): Promise<CleaningJob[]> {
  const next = (await loadJobs()).filter((j) => j.id !== id);
  await saveJobs(next);
  return next;
}
