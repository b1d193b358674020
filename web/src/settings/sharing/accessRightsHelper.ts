// The server's "accessrights" helper program: started as a task, it answers
// with one asynchronous taskEvent that names its command. What is shared by
// and with the user, who may send as the user, Sent-box access checks,
// revocations and the second-factor enforcement go through it.
import { ref } from "vue";
import { getZENROClient } from "../../core/client";
import { registerCleanup } from "../../core/cleanup";
import { getErrorMessage } from "../../core/errors";
import { escapeXml, type ZENROElement } from "../../core/xml";
import {
  normaliseMyShares,
  normaliseSharedWithMe,
  type MyShares,
  type SharedWithMe,
} from "./shares";

export const HELPER_TIMEOUT_MS = 30_000;

/** Set when a helper call failed: the sharing lists cannot be had until logout. */
export const helperUnavailable = ref(false);

registerCleanup("accessRights-helperUnavailable", () => {
  helperUnavailable.value = false;
});

const NO_ANSWER = Symbol("no answer");

function answerOf(el: ZENROElement, command: string): unknown {
  if (!el.taskRef || el.eventName !== "reportSearchResult") return NO_ANSWER;
  const text = el._text ?? (typeof el.data === "string" ? el.data : "");
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    return NO_ANSWER;
  }
  if (!message || typeof message !== "object") return NO_ANSWER;
  const { type, command: answered, data } = message as Record<string, unknown>;
  if (type !== "accessRightsData" || answered !== command) return NO_ANSWER;
  if (typeof data !== "string") return data;
  try {
    return JSON.parse(data) as unknown;
  } catch {
    return data;
  }
}

/** Runs one helper command; answers its `data`. */
export function callAccessRightsHelper(
  command: string,
  params: Record<string, unknown> = {},
): Promise<unknown> {
  const client = getZENROClient();
  const param: Record<string, unknown> = { sessionid: "", command, ...params };
  // The caller's parameters never replace the session or the command.
  param.sessionid = client.getSessionId();
  param.command = command;
  return new Promise((resolve, reject) => {
    // The task's reference, once the start is answered (null when it names
    // none): calls of one command at once must not take each other's answers.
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
      const data = answerOf(el, command);
      if (data !== NO_ANSWER) finish(() => resolve(data));
    };
    const stop = client.onAsync("taskEvent", (el) => {
      if (taskRef === undefined) early.push(el);
      else consider(el);
    });
    const timer = setTimeout(
      () => finish(() => reject(new Error(`${command} timeout (30s)`))),
      HELPER_TIMEOUT_MS,
    );
    client
      .request("taskStart", {
        programName: "accessrights",
        body: `<param>${escapeXml(JSON.stringify(param))}</param>`,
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

const record = (data: unknown): Record<string, unknown> =>
  data && typeof data === "object" && !Array.isArray(data) ? (data as Record<string, unknown>) : {};

const errorOf = (data: unknown): string | null => {
  const { error } = record(data);
  return error ? String(error) : null;
};

/**
 * A listing command: a failure marks the helper unavailable; a failure and
 * an answer with an error both give the empty result.
 */
async function listing<T>(command: string, normalise: (data: unknown) => T): Promise<T> {
  try {
    const data = await callAccessRightsHelper(command);
    if (errorOf(data) === null) return normalise(data);
    console.warn(`[AccessRights] ${command}:`, errorOf(data));
  } catch (err) {
    helperUnavailable.value = true;
    console.warn(
      `[AccessRights] ${command} failed — access-rights-helper not installed or accessrights PBX app missing:`,
      err,
    );
  }
  return normalise(null);
}

export const getMyShares = (): Promise<MyShares> => listing("getMyShares", normaliseMyShares);

export const getSharedWithMe = (): Promise<SharedWithMe> =>
  listing("getSharedWithMe", normaliseSharedWithMe);

/** The users allowed to send as the user. */
export function getSendAsConfig(): Promise<{ allowed: string[] }> {
  return listing("getSendAsConfig", (data) => {
    const { allowed } = record(data);
    const list = Array.isArray(allowed)
      ? allowed
      : typeof allowed === "string"
        ? allowed.split(",")
        : [];
    return { allowed: list.map((u) => String(u).trim()).filter(Boolean) };
  });
}

/** Runs a command that changes something; its error (or the fallback) rejects. */
async function change(command: string, params: Record<string, unknown>, fallback: string) {
  let data: unknown;
  try {
    data = await callAccessRightsHelper(command, params);
  } catch (err) {
    throw new Error(getErrorMessage(err, fallback), { cause: err });
  }
  const error = errorOf(data);
  if (error !== null) throw new Error(error || fallback);
  return record(data);
}

export async function updateSendAs(allowed: string[]): Promise<void> {
  await change("updateSendAs", { allowed: allowed.join(",") }, "Failed to update send-as config");
}

export async function revokeAccess(
  type: "mailbox" | "file",
  target: string,
  identity: string,
): Promise<void> {
  await change("revokeAccess", { type, target, identity }, "Failed to revoke access");
}

/** Whether the user may write the grantor's Sent box; false on any failure. */
export async function checkSentBoxAccess(grantor: string, sentBox: string): Promise<boolean> {
  try {
    return (
      record(await callAccessRightsHelper("checkSentBoxAccess", { grantor, sentBox })).hasAccess ===
      true
    );
  } catch (err) {
    console.warn("[AccessRights] checkSentBoxAccess failed:", err);
    return false;
  }
}

export async function getX2AuthStatus(): Promise<{ enforced: boolean }> {
  return { enforced: record(await callAccessRightsHelper("getX2AuthStatus")).enforced === true };
}

export async function setX2Auth(enabled: boolean): Promise<{ success: boolean }> {
  const data = record(
    await callAccessRightsHelper("setX2Auth", { enabled: enabled ? "YES" : "NO" }),
  );
  return { success: data.success === true };
}
