// Per-user access lists of stored files.
import { processACLList } from "../../core/engine";
import { escapeXml, type ZENROElement } from "../../core/xml";
import { normalizeZenroPath } from "./paths";
import { textOf } from "./replyElements";
import { fileAttrWrite, storageRequest } from "./requests";
import type { AclEntry } from "./types";

const RIGHT_WORDS: ReadonlyArray<readonly [string, string]> = [
  ["r", "Read"],
  ["w", "Write"],
  ["a", "Admin"],
];

export function formatRightsStr(rights: string): string {
  if (!rights) return "None";
  const words = RIGHT_WORDS.filter(([letter]) => rights.includes(letter)).map(([, word]) => word);
  return words.length ? words.join(", ") : "Custom";
}

function collectSubKeys(elements: ZENROElement[], out: Array<{ user: string; rights: string }>) {
  for (const el of elements) {
    if (el._tagName === "subKey")
      out.push({ user: textOf(el, "key"), rights: textOf(el, "_text") });
    if (el._children) collectSubKeys(el._children, out);
  }
  return out;
}

export async function getFileACL(path: string): Promise<AclEntry[]> {
  const fileName = normalizeZenroPath(path);
  const data = await storageRequest("fileAttrRead", { fileName });
  let entries = collectSubKeys(data, []);
  if (entries.length === 0) {
    entries = JSON.parse(processACLList(JSON.stringify(data))) as typeof entries;
  }
  const list = entries
    .filter((e) => e.user)
    .map((e) => {
      const rights = e.rights.trim();
      return { user: e.user, rights, displayRights: formatRightsStr(rights) };
    });
  console.log("[Files] getACL", fileName, list.length);
  return list;
}

async function writeACL(path: string, entries: Array<{ user: string; rights: string }>) {
  const body = entries.length
    ? "<ACL>" +
      entries
        .map((e) => `<subKey key="${escapeXml(e.user)}">${escapeXml(e.rights)}</subKey>`)
        .join("") +
      "</ACL>"
    : '<ACL mode="delete"/>';
  await fileAttrWrite(path, { body });
}

/** Gives a user these rights, in place of any the user had. */
export async function setFileACL(path: string, user: string, rights: string): Promise<void> {
  const others = (await getFileACL(path)).filter((e) => e.user !== user);
  await writeACL(path, [...others, { user, rights }]);
}

export async function removeFileACL(path: string, user: string): Promise<void> {
  await writeACL(
    path,
    (await getFileACL(path)).filter((e) => e.user !== user),
  );
}
