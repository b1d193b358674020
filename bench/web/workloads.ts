// The two client-core workloads measured in Node (jsdom) and in Chromium:
// splitting a large sync reply and applying a long-poll reply full of events.
import { initZENROClient, type _ZENROClient } from "../../web/src/core/client";
import { handleAsyncResponse } from "../../web/src/core/asyncPoll";

export const REPLY_ELEMENTS = 10000;
export const POLL_EVENTS = 20000;

/** A sync reply of about 5 MB holding 10,000 message elements for req_1. */
export function bigReply(): string {
  const filler = "x".repeat(380);
  const parts: string[] = ["<ZENRO>"];
  for (let i = 0; i < REPLY_ELEMENTS; i++) {
    parts.push(
      `<message id="req_1" UID="${i}" mailbox="INBOX" flags="Seen,Flagged">` +
        `<subject>Quarterly report part ${i} &amp; notes</subject><from>sender${i}@example.test</from>` +
        `<preview>${filler}</preview></message>`,
    );
  }
  parts.push('<response id="req_1"/></ZENRO>');
  return parts.join("");
}

/** A long-poll reply carrying 20,000 new-mail events. */
export function busyPollReply(): string {
  const parts: string[] = [`<ZENRO respSeq="${POLL_EVENTS}">`];
  for (let i = 0; i < POLL_EVENTS; i++) {
    parts.push(`<mailboxModified mailbox="INBOX" mode="added" UID="${i}"/>`);
  }
  parts.push("</ZENRO>");
  return parts.join("");
}

export function benchClient(): { client: _ZENROClient; dispatched: () => number } {
  const client = initZENROClient({ baseUrl: "http://zenro.invalid" });
  client.session = {
    urlID: "bench",
    userName: "bench",
    x2authRequired: false,
    changePasswordRequired: false,
  };
  let count = 0;
  client.onAsync("mailboxModified", () => {
    count += 1;
  });
  return { client, dispatched: () => count };
}

export function parseBigReply(client: _ZENROClient, text: string): number {
  return client.parseResponse(text, "req_1").data.length;
}

export function applyBusyPoll(client: _ZENROClient, text: string): void {
  client.poll.ackSeq = 0;
  handleAsyncResponse(client, text);
}
