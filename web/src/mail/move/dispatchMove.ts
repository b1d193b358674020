// Which road a move or copy takes: the system's own operation when source and
// target are in one system, else the cross-system mover.
import { accountIdForFolder, isImapFolder } from "../../offline/folderKeys";
import { isServerFolder } from "../sync/requests";
import { startCrossSystemMove } from "./crossMove";
import { fastImapMove, fastServerMove } from "./fastMove";
import type { DispatchResult, MoveOptions, MoveSource, MoveTarget } from "./types";

function sameSystem(folder: string, target: MoveTarget): boolean {
  if (target.kind === "ovk") return isServerFolder(folder);
  return isImapFolder(folder) && accountIdForFolder(folder) === target.accountId;
}

function groupByFolder(messages: MoveSource[]): Map<string, MoveSource[]> {
  const groups = new Map<string, MoveSource[]>();
  for (const m of messages) groups.set(m.folder, [...(groups.get(m.folder) ?? []), m]);
  return groups;
}

export function dispatchMove(
  messages: MoveSource[],
  target: MoveTarget,
  options: MoveOptions = {},
): DispatchResult {
  if (messages.length === 0) return { mode: "fast", done: Promise.resolve() };
  const operation = options.operation ?? "move";
  const groups = groupByFolder(messages);
  if (![...groups.keys()].every((folder) => sameSystem(folder, target))) {
    const deleteAfter = options.deleteAfter ?? operation === "move";
    const handle = startCrossSystemMove(messages, target, { ...options, operation, deleteAfter });
    return { mode: "cross", handle, done: handle.result };
  }
  const done = (async () => {
    for (const [folder, group] of groups) {
      if (target.kind === "ovk") await fastServerMove(folder, group, target.folder, operation);
      else await fastImapMove(folder, group, target.mailbox, operation);
    }
  })();
  return { mode: "fast", done };
}
