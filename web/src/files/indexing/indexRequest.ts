// The incremental requests to the server's "filesindex" helper and the
// application of what it answers (or what the hub pushes) to the index.

import { getZENROClient } from "../../core/client";
import { parseJsonText, reportMessage, runHelperTask } from "../../core/helperTask";
import type { ZENROElement } from "../../core/xml";
import { encodeSegments, normalizeZenroPath } from "../storage/paths";
import { downloadPrivateFile } from "../../mail/localindex/indexDownload";
import { loadSqlJs } from "../../mail/localindex/sqlJs";
import {
  becomeIndex,
  current,
  filesIndexLastChange,
  filesIndexLastSync,
  refreshCount,
  storeIndex,
} from "./state";
import { applyRows, createTable } from "./table";

const PROGRAM = "filesindex";
const COMMAND = "fetchFilesIndex";
export const REQUEST_TIMEOUT_MS = 60_000;

export interface IndexData {
  added?: unknown;
  deleted?: unknown;
}

interface IndexAnswer extends IndexData {
  addedCount?: unknown;
  deletedCount?: unknown;
  addedFile?: unknown;
}

const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function answerOf(el: ZENROElement): IndexAnswer | undefined {
  if (!el.taskRef) return undefined;
  const message = reportMessage(el);
  if (message?.type !== "filesIndexData") return undefined;
  return record(parseJsonText(message.data));
}

/**
 * The address of the helper's file of added rows below the private area;
 * a name that would climb out of it is refused.
 */
function addedFilePath(name: string): string {
  const segments = name.split("/");
  if (name.startsWith("/") || segments.some((s) => s === ".." || s === "." || s === ""))
    throw new Error(`Refused added-rows file name: ${name}`);
  return encodeSegments(name);
}

/** A large answer names a file with its added rows instead of holding them. */
async function withAddedFile(answer: IndexAnswer): Promise<IndexData> {
  try {
    const bytes = await downloadPrivateFile(addedFilePath(String(answer.addedFile)));
    const parsed = record(JSON.parse(new TextDecoder().decode(bytes)));
    return { added: parsed.added, deleted: parsed.deleted ?? answer.deleted };
  } catch (err) {
    console.warn("[FilesIndex] Failed to download added file:", err);
    return answer;
  }
}

/** Applies added rows and deleted paths; without an open database an empty one is made. */
export async function applyIndexData(data: IndexData): Promise<void> {
  const added = list(data.added).filter((row) => row && typeof row === "object") as Array<
    Record<string, unknown>
  >;
  const deleted = list(data.deleted).map(String);
  if (!added.length && !deleted.length) {
    filesIndexLastSync.value = Date.now();
    return;
  }
  if (!current.db) {
    const generation = current.generation;
    const SQL = await loadSqlJs();
    if (generation !== current.generation) return;
    if (!current.db) {
      const db = new SQL.Database();
      createTable(db);
      becomeIndex(db);
    }
  }
  const db = current.db!;
  const { inserted, removed } = applyRows(db, added, deleted);
  refreshCount();
  filesIndexLastSync.value = filesIndexLastChange.value = Date.now();
  const paths = [...added.map((row) => String(row.path ?? "")), ...deleted].map(normalizeZenroPath);
  await storeIndex(db, current.user);
  if (paths.length)
    window.dispatchEvent(
      new CustomEvent("norva-files-cache-delta", { detail: { added: inserted, removed, paths } }),
    );
}

/**
 * Asks the helper for the changes since the known paths and times (the
 * whole index without them) and applies the answer. An answer computed
 * against a database that has since been closed is dropped: applied to
 * anything else it would stand for the whole index.
 */
export async function requestFilesIndex(knownPaths: string[], knownMtimes: string[]) {
  const generation = current.generation;
  const against = knownPaths.length ? current.db : null;
  try {
    const param: Record<string, string> = {
      sessionid: getZENROClient().getSessionId(),
      command: COMMAND,
    };
    if (knownPaths.length) {
      param.knownPaths = knownPaths.join("|");
      if (knownMtimes.length === knownPaths.length) param.knownMtimes = knownMtimes.join("|");
    }
    const answer = await runHelperTask({
      program: PROGRAM,
      param,
      answerOf,
      timeoutMs: REQUEST_TIMEOUT_MS,
      timeoutMessage: `${COMMAND} timeout`,
    });
    const data =
      typeof answer.addedFile === "string" && answer.addedFile
        ? await withAddedFile(answer)
        : answer;
    if (generation !== current.generation || (against && current.db !== against)) {
      console.info("[FilesIndex] Answer for a closed index dropped");
      return;
    }
    await applyIndexData(data);
  } catch (err) {
    console.error("[FilesIndex] requestFilesIndex failed:", err);
  }
}
