// The server's "accessrights" helper program: started as a task, it answers
// with one asynchronous taskEvent that names its command. What is shared by
// and with the user, who may send as the user, Sent-box access checks,
// revocations and the second-factor enforcement go through it.
import { ref } from "vue";
import { getZENROClient } from "../../core/client";
import { registerCleanup } from "../../core/cleanup";
import { getErrorMessage } from "../../core/errors";
import { reportMessage, runHelperTask } from "../../core/helperTask";
import type { ZENROElement } from "../../core/xml";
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

/** The `data` of the helper's answer to `command`, or undefined for any other event. */
function answerOf(el: ZENROElement, command: string): { data: unknown } | undefined {
  if (!el.taskRef) return undefined;
  const message = reportMessage(el);
  if (message?.type !== "accessRightsData" || message.command !== command) return undefined;
  const { data } = message;
  if (typeof data !== "string") return { data };
  try {
    return { data: JSON.parse(data) as unknown };
  } catch {
    return { data };
  }
}

/** Runs one helper command; answers its `data`. */
export async function callAccessRightsHelper(
  command: string,
  params: Record<string, unknown> = {},
): Promise<unknown> {
  const client = getZENROClient();
  const param: Record<string, unknown> = { sessionid: "", command, ...params };
  // The caller's parameters never replace the session or the command.
  param.sessionid = client.getSessionId();
  param.command = command;
  const answer = await runHelperTask({
    program: "accessrights",
    param,
    answerOf: (el) => answerOf(el, command),
    timeoutMs: HELPER_TIMEOUT_MS,
    timeoutMessage: `${command} timeout (30s)`,
  });
  return answer.data;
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
