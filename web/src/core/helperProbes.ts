// Finds out which server helper programs exist (mail index, file index,
// sharing database, meeting bridge) and reads the account's status.

import { getZENROClient } from "./client";
import { processSessionReadStatus } from "./engine";
import { httpCall } from "./httpCall";
import { getPrefs } from "./prefs";
import { provideClientServices } from "./services";

export interface HelperStatus {
  emailIndex: boolean | null;
  fileIndex: boolean | null;
  sharingDb: boolean | null;
  zoom: boolean | null;
}

export interface AccountStatus {
  encryptedMailboxesAllowed: boolean;
  [counter: string]: unknown;
}

const MAIL_INDEX_WAIT_MS = 1000;
const DEFAULT_ZOOM_API = "http://127.0.0.1:5001";
const STATUS_ELEMENTS = new Set(["currentStatus", "readStatus", "accountStatus"]);

const unknownStatus = (): HelperStatus => ({
  emailIndex: null,
  fileIndex: null,
  sharingDb: null,
  zoom: null,
});

let status = unknownStatus();

function probeMailIndex(): Promise<boolean> {
  const client = getZENROClient();
  return new Promise<boolean>((resolve) => {
    const offs: Array<() => void> = [];
    const answer = (available: boolean) => {
      clearTimeout(timer);
      for (const off of offs.splice(0)) off();
      resolve(available);
    };
    offs.push(client.onAsync("taskEvent", () => answer(true)));
    offs.push(client.onAsync("taskCreated", () => undefined));
    const timer = setTimeout(() => answer(false), MAIL_INDEX_WAIT_MS);
    const param = {
      sessionid: client.getSessionId(),
      setName: "__probe__",
      query: { filter: "__probe__", filterField: "", mailbox: ["INBOX"], msgFields: ["Subject"] },
    };
    client
      .request("taskStart", {
        programName: "multimailboxsearch",
        body: "<param>" + JSON.stringify(param) + "</param>",
      })
      .catch(() => answer(false));
  });
}

async function ping(programName: string): Promise<boolean> {
  try {
    await getZENROClient().request("taskStart", {
      programName,
      body: "<param>" + JSON.stringify({ command: "ping" }) + "</param>",
    });
    return true;
  } catch {
    return false;
  }
}

async function probeZoom(): Promise<boolean> {
  const prefs = getPrefs();
  if (prefs.MPZoomEnabled !== "YES" || !prefs.MPZoomAccountId) return false;
  const api = typeof prefs.MPZoomAPIUrl === "string" && prefs.MPZoomAPIUrl;
  try {
    const answer = await httpCall(api || DEFAULT_ZOOM_API, { timeout: 1 });
    return answer.responseCode > 0;
  } catch {
    return false;
  }
}

async function timed(name: string, probe: () => Promise<boolean>): Promise<boolean> {
  const started = performance.now();
  const result = await probe();
  console.log(`[SETTINGS-PERF] ${name}: ${result} in ${Math.round(performance.now() - started)}ms`);
  return result;
}

/** Runs the four probes together and keeps their answers. */
export async function probeHelperStatus(): Promise<HelperStatus> {
  const [emailIndex, fileIndex, sharingDb, zoom] = await Promise.all([
    timed("emailIndex", probeMailIndex),
    timed("fileIndex", () => ping("filesindex")),
    timed("sharingDb", () => ping("accessrights")),
    timed("zoom", probeZoom),
  ]);
  status = { emailIndex, fileIndex, sharingDb, zoom };
  return { ...status };
}

export function getHelperStatus(): HelperStatus {
  return { ...status };
}

export function resetHelperStatus(): void {
  status = unknownStatus();
}

export async function readStatus(): Promise<AccountStatus> {
  const { data } = await getZENROClient().request("readStatus");
  const answer = JSON.parse(processSessionReadStatus(JSON.stringify(data))) as AccountStatus;
  answer.encryptedMailboxesAllowed = data.some(
    (element) =>
      STATUS_ELEMENTS.has(element._tagName) &&
      (element._children ?? []).some(
        (child) =>
          child._tagName === "EncryptedMailboxesAllowed" &&
          (child._text ?? "").toUpperCase() === "YES",
      ),
  );
  return answer;
}

provideClientServices({ resetHelperStatus });
