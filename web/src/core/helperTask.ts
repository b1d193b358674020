// A run of one of the server's helper programs: started with taskStart, it
// answers in an asynchronous taskEvent. Events that come before the start's
// answer names the task are held until it does, so calls running side by
// side never take each other's answers.

import { getZENROClient } from "./client";
import { escapeXml, type ZENROElement } from "./xml";

export interface HelperTask<T> {
  program: string;
  /** Sent as the JSON text of the task's `<param>`. */
  param: Record<string, unknown>;
  /** The answer an event carries, or undefined when it carries none. */
  answerOf: (event: ZENROElement) => T | undefined;
  timeoutMs: number;
  timeoutMessage: string;
}

/** Parses a JSON text; anything else is handed back as it is (null for bad JSON). */
export function parseJsonText(text: unknown): unknown {
  if (typeof text !== "string") return text;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** The JSON message of a "reportSearchResult" event (its text, else its `data`). */
export function reportMessage(event: ZENROElement): Record<string, unknown> | null {
  if (event.eventName !== "reportSearchResult") return null;
  const message = parseJsonText(event._text || event.data);
  return message && typeof message === "object" && !Array.isArray(message)
    ? (message as Record<string, unknown>)
    : null;
}

export function runHelperTask<T>(task: HelperTask<T>): Promise<T> {
  const client = getZENROClient();
  return new Promise((resolve, reject) => {
    // The task's reference once the start is answered (null when it names none).
    let taskRef: string | null | undefined;
    const early: ZENROElement[] = [];
    let done = false;
    const finish = (settle: () => void) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      stop();
      settle();
    };
    const consider = (el: ZENROElement) => {
      if (done || (taskRef && el.taskRef !== taskRef)) return;
      const answer = task.answerOf(el);
      if (answer !== undefined) finish(() => resolve(answer));
    };
    const stop = client.onAsync("taskEvent", (el) => {
      if (taskRef === undefined) early.push(el);
      else consider(el);
    });
    const timer = setTimeout(
      () => finish(() => reject(new Error(task.timeoutMessage))),
      task.timeoutMs,
    );
    client
      .request("taskStart", {
        programName: task.program,
        body: `<param>${escapeXml(JSON.stringify(task.param))}</param>`,
      })
      .then(({ data }) => {
        const created = data.find((el) => typeof el.taskRef === "string");
        taskRef = (created?.taskRef as string | undefined) ?? null;
        for (const el of early.splice(0)) consider(el);
      })
      .catch((err: unknown) =>
        finish(() => reject(err instanceof Error ? err : new Error(String(err)))),
      );
  });
}
