// Asks the server to fetch a URL on the page's behalf (the request
// retrieveURL), for services the page cannot reach itself.

import { getZENROClient } from "./client";
import { processHttpCallResponse } from "./engine";
import { escapeXmlText } from "./xml";

export interface HttpCallOptions {
  timeout?: number;
  method?: string;
  contentType?: string;
  contentSubtype?: string;
  body?: string;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

export interface HttpCallResult {
  responseCode: number;
  responseText: string;
  [key: string]: unknown;
}

export { escapeXmlText };

export async function httpCall(
  url: string,
  options: HttpCallOptions = {},
): Promise<HttpCallResult> {
  const params: Record<string, string> = { url };
  if (options.timeout !== undefined) params.timeout = String(options.timeout);
  if (options.method !== undefined) params.method = options.method;
  if (options.contentType !== undefined) params["Content-Type"] = options.contentType;
  if (options.contentSubtype !== undefined) params["Content-Subtype"] = options.contentSubtype;
  let body = "";
  if (options.body !== undefined) body += "<body>" + escapeXmlText(options.body) + "</body>";
  if (options.headers) {
    body += "<supplFields>";
    for (const [name, value] of Object.entries(options.headers)) {
      // The name is an attribute value: its quotes must not end it early.
      body += `<field name="${escapeXmlText(name).replace(/"/g, "&quot;")}">${escapeXmlText(value)}</field>`;
    }
    body += "</supplFields>";
  }
  const result = await getZENROClient().request(
    "retrieveURL",
    { ...params, body },
    undefined,
    options.signal,
  );
  return JSON.parse(processHttpCallResponse(JSON.stringify(result.data))) as HttpCallResult;
}
