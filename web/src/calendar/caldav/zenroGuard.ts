// Keeps the reserved paths of external calendars and address books away from
// the server: a request naming one is refused before it is sent, and server
// mailboxes that earlier versions leaked under those names are removed.

import type { _ZENROClient, RequestParams, ZENROResult } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { CALDAV_PREFIX, CARDDAV_PREFIX } from "./paths";

const PREFIXES = [CALDAV_PREFIX, CARDDAV_PREFIX];
const PATTERNS = ["%", "%/%", "%/%/%"];

const isReserved = (path: unknown): path is string =>
  typeof path === "string" && PREFIXES.some((prefix) => path.startsWith(prefix));

/** The clean-up run when each client was guarded. */
const guarded = new WeakMap<_ZENROClient, Promise<void>>();

type Request = _ZENROClient["request"];

/**
 * Wraps the client's `request` once per client; resolves when the clean-up
 * of leaked mailboxes has run (later calls give the same clean-up).
 */
export function installZenroGuard(client: _ZENROClient): Promise<void> {
  const installed = guarded.get(client);
  if (installed) return installed;
  const send: Request = client.request.bind(client);
  client.request = (op: string, params: RequestParams = {}, ...rest) => {
    const mailbox = params.mailbox;
    if (isReserved(mailbox))
      return Promise.reject(new Error(`External-account path blocked from ZENRO (${mailbox})`));
    return send(op, params, ...rest);
  };
  const cleanup = removeLeakedMailboxes(send);
  guarded.set(client, cleanup);
  return cleanup;
}

async function listLeaked(send: Request): Promise<string[]> {
  const found = new Set<string>();
  for (const prefix of PREFIXES) {
    for (const pattern of PATTERNS) {
      let listed: ZENROResult;
      try {
        listed = await send("mailboxList", { filter: prefix + pattern, pureFolder: "no" });
      } catch (err) {
        console.warn("[caldav] listing", prefix + pattern, "failed:", getErrorMessage(err));
        continue;
      }
      for (const el of listed.data) if (isReserved(el.mailbox)) found.add(el.mailbox);
    }
  }
  // Deepest first: a parent goes after its children.
  return [...found].sort((a, b) => b.split("/").length - a.split("/").length);
}

async function removeLeakedMailboxes(send: Request): Promise<void> {
  for (const mailbox of await listLeaked(send)) {
    const remove = () => send("mailboxRemove", { mailbox, children: "yes" });
    try {
      try {
        await remove();
      } catch (err) {
        if (!/in use/i.test(getErrorMessage(err))) throw err;
        for (const folder of [`${mailbox}-MM-1`, `${mailbox}-MM-2`, `${mailbox}-CM-0`, mailbox])
          await send("folderClose", { folder }).catch(() => undefined);
        await remove();
      }
      console.info("[caldav] removed the leaked server mailbox", mailbox);
    } catch (err) {
      console.warn("[caldav] could not remove the leaked mailbox", mailbox, getErrorMessage(err));
    }
  }
}
