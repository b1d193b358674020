// Links to the server's gateway, through which participants vote, join and
// see the results, and the poll as the gateway shows it.
import { bytesToBase64 } from "../../core/base64";
import { getZENROClient } from "../../core/client";
import { isShellApp, shellInvoke } from "../../core/desktopBridge";
import { getErrorMessage } from "../../core/errors";
import type { SchedulingPoll } from "./model";

const origin = () => new URL(getZENROClient().getBaseUrl()).origin;
const gateway = () => origin() + "/sys/norvagw.wovk/";

const encodedTail = (organizer: string, id: string, code: string) =>
  `~${encodeURIComponent(organizer)}/${encodeURIComponent(id)}/pwd/${encodeURIComponent(code)}/`;

export function gatewayPollBase(organizer: string, id: string, code: string): string {
  return gateway() + "poll/" + encodedTail(organizer, id, code);
}

/** The personal vote link of an invitation. */
export function getVoteUrl(poll: SchedulingPoll, email: string): string {
  const base = `${gateway()}poll/~${poll.organizer}/${poll.id}/pwd/${poll.accessPwd}/`;
  return base + "?e=" + encodeURIComponent(bytesToBase64(new TextEncoder().encode(email)));
}

export function getShareableUrl(poll: SchedulingPoll): string | null {
  if (!poll.allowSelfInvite || !poll.accessPwd) return null;
  return gateway() + "poll-join/" + encodedTail(poll.organizer, poll.id, poll.accessPwd);
}

export function getResultsUrl(poll: SchedulingPoll): string | null {
  if (!poll.accessPwd) return null;
  return gateway() + "poll-results/" + encodedTail(poll.organizer, poll.id, poll.accessPwd);
}

const okStatus = (status: number) => status >= 200 && status <= 299;

/** The poll as the gateway has it; null when it refuses or cannot be reached. */
export async function loadRemotePoll(
  organizer: string,
  id: string,
  code: string,
): Promise<SchedulingPoll | null> {
  const url = gatewayPollBase(organizer, id, code) + "?json=1";
  try {
    if (isShellApp()) {
      const reply = await shellInvoke<{ status: number; body: string }>("proxy_fetch_status", {
        url,
        method: "GET",
        body: null,
        contentType: null,
        cookie: null,
      });
      return okStatus(reply.status) ? (JSON.parse(reply.body) as SchedulingPoll) : null;
    }
    const response = await fetch(url, { credentials: "omit" });
    return okStatus(response.status) ? ((await response.json()) as SchedulingPoll) : null;
  } catch (err) {
    console.warn("[Polls] remote poll", id, "not loaded:", getErrorMessage(err));
    return null;
  }
}
