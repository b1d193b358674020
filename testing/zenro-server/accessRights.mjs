// The server's helper program "accessrights" as a task: taskStart carries a
// JSON `param` {sessionid, command, …}; the task answers through the long
// poll with one taskEvent "reportSearchResult" whose JSON text is
// {type "accessRightsData", command, data}. What it reports comes from the
// access lists, the mail subscriptions and these fields of the user object:
// `fileShares` [{path, sharedWith: [{identity, rights}]}], `fileSubscriptions`
// (paths "~owner/…"), `sendAsAllowed` (users) and `x2authEnforced`.

import { element, escapeXml } from "./xml.mjs";

const PROGRAM = "accessrights";
const EVENT_DELAY_MS = 10;

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").User} User
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {{ identity: string, rights: string }} Grant
 * @typedef {{ path: string, sharedWith: Grant[] }} FileShare
 * @typedef {Record<string, unknown>} Params
 */

/** Switches of the helper, merged into the server's. */
export function accessRightsSwitches() {
  return {
    /** @type {string[]} */
    accessRightsSilent: [], // commands the helper never answers
    accessRightsOtherFirst: false, // an answer for another command comes first
    /** @type {string[]} */
    accessRightsFailStart: [], // commands whose taskStart answers an errorText
    /** @type {"text" | "attribute" | "dataText"} */
    accessRightsShape: "text", // the JSON in the event's text, in its `data`, or `data` as JSON text
  };
}

/** @param {string} path */
function splitShared(path) {
  const slash = path.indexOf("/");
  return {
    owner: path.slice(1, slash < 0 ? undefined : slash),
    rest: slash < 0 ? "" : path.slice(slash + 1),
  };
}

/**
 * @param {{ switches: ReturnType<typeof accessRightsSwitches> &
 *     { taskPrograms: string[], taskEvents: boolean },
 *   mail: import("./mailStore.mjs").MailStore, users: Map<string, User>,
 *   acl: ReturnType<typeof import("./acl.mjs").createAcl>,
 *   pushAsync: (urlID: string, xml: string) => number,
 *   later: (ms: number, fn: () => void) => void, otherTasks: Handler }} server
 */
export function createAccessRights({ switches, mail, users, acl, pushAsync, later, otherTasks }) {
  let counter = 0;

  /**
   * @param {string} userName
   * @param {User} user
   * @param {string} command
   * @param {Params} params
   * @returns {unknown}
   */
  function run(userName, user, command, params) {
    const text = (/** @type {string} */ key) =>
      typeof params[key] === "string" ? /** @type {string} */ (params[key]) : "";
    switch (command) {
      case "ping":
        return { ok: true };
      case "getMyShares":
        return {
          mailboxShares: acl.sharedMailboxes(userName).map(({ mailbox, entries }) => ({
            mailbox,
            sharedWith: [...entries].map(([identity, rights]) => ({ identity, rights })),
          })),
          fileShares: user.fileShares ?? [],
          accountACL: Object.entries(user.accountACL ?? {}).map(([identity, rights]) => ({
            identity,
            rights,
          })),
        };
      case "getSharedWithMe":
        return {
          mailSubscriptions: mail
            .account(userName)
            .subscriptions.filter((path) => path.startsWith("~"))
            .map((mailbox) => {
              const { owner, rest } = splitShared(mailbox);
              return { owner, mailbox, folder: rest };
            }),
          fileSubscriptions: (user.fileSubscriptions ?? []).map((path) => ({
            owner: splitShared(path).owner,
            path,
          })),
        };
      case "getSendAsConfig":
        return { allowed: user.sendAsAllowed ?? [] };
      case "updateSendAs":
        user.sendAsAllowed = text("allowed")
          .split(",")
          .map((u) => u.trim())
          .filter(Boolean);
        return { success: true };
      case "checkSentBoxAccess": {
        // A grantor is named by account or by address ("bob" or "bob@example.test").
        const named = text("grantor");
        const grantor = users.has(named) ? named : named.split("@")[0];
        const folder = users.has(grantor) ? acl.ownFolder(grantor, text("sentBox")) : null;
        const rights = folder ? (acl.aclOf(folder).get(userName) ?? "") : "";
        return { hasAccess: /[iw]/.test(rights) };
      }
      case "revokeAccess":
        return revoke(userName, user, text("type"), text("target"), text("identity"));
      case "getX2AuthStatus":
        return { enforced: Boolean(user.x2authEnforced) };
      case "setX2Auth":
        user.x2authEnforced = text("enabled") === "YES";
        return { success: true };
      default:
        return { error: `unknown command ${command}` };
    }
  }

  /**
   * @param {string} userName
   * @param {User} user
   * @param {string} type
   * @param {string} target
   * @param {string} identity
   */
  function revoke(userName, user, type, target, identity) {
    if (type === "mailbox") {
      const folder = acl.ownFolder(userName, target);
      if (!folder || !acl.aclOf(folder).has(identity)) return { error: "no such share" };
      acl.setMailboxRights(folder, identity, "");
      return { success: true };
    }
    const share = type === "file" ? user.fileShares?.find((s) => s.path === target) : undefined;
    if (!share || !share.sharedWith.some((g) => g.identity === identity))
      return { error: "no such share" };
    share.sharedWith = share.sharedWith.filter((g) => g.identity !== identity);
    user.fileShares = user.fileShares?.filter((s) => s.sharedWith.length > 0);
    return { success: true };
  }

  /**
   * @param {Session} session
   * @param {string} taskRef
   * @param {string} command
   * @param {unknown} data
   */
  function answer(session, taskRef, command, data) {
    const shaped = switches.accessRightsShape === "dataText" ? JSON.stringify(data) : data;
    const json = JSON.stringify({ type: "accessRightsData", command, data: shaped });
    const attrs = { taskRef, eventName: "reportSearchResult" };
    const xml =
      switches.accessRightsShape === "attribute"
        ? element("taskEvent", { ...attrs, data: json })
        : element("taskEvent", attrs, escapeXml(json));
    try {
      pushAsync(session.urlID, xml);
    } catch {
      // The session is gone.
    }
  }

  /** @type {Record<string, Handler>} */
  const handlers = {
    taskStart: (context) => {
      const { id, item, session, user } = context;
      if (item.attrs.programName !== PROGRAM || !switches.taskPrograms.includes(PROGRAM))
        return otherTasks(context);
      /** @type {unknown} */
      let parsed;
      try {
        parsed = JSON.parse(item.children.find((c) => c.tag === "param")?.text ?? "");
      } catch {
        return element("response", { id, errorText: "bad accessrights parameter" });
      }
      const params = /** @type {Params} */ (parsed && typeof parsed === "object" ? parsed : {});
      const command = typeof params.command === "string" ? params.command : "";
      if (command !== "ping" && params.sessionid !== session.urlID)
        return element("response", { id, errorText: "invalid session" });
      if (switches.accessRightsFailStart.includes(command))
        return element("response", { id, errorText: `accessrights cannot run ${command}` });
      counter += 1;
      const taskRef = `ar-${counter}`;
      if (switches.taskEvents && !switches.accessRightsSilent.includes(command)) {
        const data = run(session.userName, user, command, params);
        later(EVENT_DELAY_MS, () => {
          if (switches.accessRightsOtherFirst) {
            const other = command === "getMyShares" ? "getSharedWithMe" : "getMyShares";
            answer(session, taskRef, other, { error: "answer for another command" });
          }
          answer(session, taskRef, command, data);
        });
      }
      return element("taskCreated", { id, taskRef });
    },
  };

  return { handlers };
}
