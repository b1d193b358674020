import { vi } from "vitest";

export interface SentRequest {
  url: string;
  method: string;
  body: string;
  contentType: string | null;
}

type Reply = { status?: number; body: string } | Error;

/** Replaces fetch with a scripted one; answers the replies in order. */
export function scriptFetch(...replies: Reply[]) {
  const sent: SentRequest[] = [];
  const queue = [...replies];
  const fake = vi.fn(async (url: string | URL, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    sent.push({
      url: String(url),
      method: init.method ?? "GET",
      body: typeof init.body === "string" ? init.body : "",
      contentType: headers.get("Content-Type"),
    });
    const reply = queue.shift() ?? { body: "<ZENRO/>" };
    if (reply instanceof Error) throw reply;
    return new Response(reply.body, { status: reply.status ?? 200 });
  });
  vi.stubGlobal("fetch", fake);
  return { sent, push: (...more: Reply[]) => queue.push(...more) };
}
