// The editor's address for a storage file: a gateway session token, or the
// bridge's file address with the bridge token.
import { getZENROClient, peekZENROClient } from "../../core/client";
import { isShellApp, shellInvoke } from "../../core/desktopBridge";
import { sessionUserName } from "../storage/paths";
import { config, wopiRegistration } from "./config";

interface GatewayAnswer {
  status: number;
  body: string;
}

const stripSlash = (path: string) => path.replace(/^\/+/, "");

async function postGateway(url: string, body: string): Promise<GatewayAnswer> {
  if (isShellApp()) {
    return shellInvoke<GatewayAnswer>("proxy_fetch_status", {
      url,
      method: "POST",
      body,
      contentType: "application/json",
      cookie: null,
    });
  }
  const response = await fetch(url, {
    method: "POST",
    body,
    headers: { "Content-Type": "application/json" },
    credentials: "omit",
  });
  return { status: response.status, body: await response.text() };
}

async function gatewayOpen(
  path: string,
  write: boolean,
): Promise<{ accessToken: string; wopiSrc: string }> {
  const sessionId = peekZENROClient()?.getSessionId() ?? "";
  if (!sessionId) throw new Error("No OVK session for WOPI gateway open");
  const base = getZENROClient().getBaseUrl().replace(/\/+$/, "");
  const answer = await postGateway(
    base + "/sys/norvagw.wovk/uwopi-open",
    JSON.stringify({
      sessionId,
      path: stripSlash(path),
      write,
      account: sessionUserName() || "user",
    }),
  );
  if (answer.status === 401)
    throw new Error("WOPI gateway: session expired — please sign in again");
  if (answer.status === 404) throw new Error("WOPI gateway: file not found or no access");
  if (answer.status < 200 || answer.status > 299)
    throw new Error(
      `WOPI gateway open failed: HTTP ${answer.status} ${String(answer.body ?? "").slice(0, 200)}`,
    );
  let parsed: { accessToken?: unknown; wopiSrc?: unknown } = {};
  try {
    parsed = (JSON.parse(answer.body) as typeof parsed) ?? {};
  } catch {
    parsed = {};
  }
  const { accessToken, wopiSrc } = parsed;
  if (typeof accessToken !== "string" || !accessToken || typeof wopiSrc !== "string" || !wopiSrc)
    throw new Error("WOPI gateway: malformed open response");
  return { accessToken, wopiSrc };
}

/** The bridge's WOPI file address as the editor reaches it. */
export function bridgeFilesUrl(): string {
  return config.bridgeUrl + "/wopi/files";
}

export async function buildCollaboraUrl(
  path: string,
  readOnly: boolean,
): Promise<{ url: string; wopiSrc: string }> {
  let wopiSrc: string;
  let token: string;
  if (config.useGateway) {
    const opened = await gatewayOpen(path, !readOnly);
    wopiSrc = opened.wopiSrc;
    token = opened.accessToken;
  } else {
    // The callers have made sure of the token just before.
    wopiSrc = bridgeFilesUrl() + "/" + encodeURIComponent(stripSlash(path));
    token = wopiRegistration()?.token ?? "";
  }
  const editor = config.collaboraUrl.replace(/\/+$/, "");
  const url =
    `${editor}/browser/${config.discoveryHash}/cool.html?WOPISrc=${encodeURIComponent(wopiSrc)}` +
    `&access_token=${encodeURIComponent(token)}&permission=${readOnly ? "readonly" : "edit"}&lang=en`;
  return { url, wopiSrc };
}
