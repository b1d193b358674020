// The account access table: who may act for the user (x delegate, j calls,
// c create) and who may send as the user. Rows are built from the server's
// access list and the helper's send-as list; saving writes every change in
// one access-list update and then the send-as list.
import { getZENROClient } from "../../core/client";
import { escapeXml } from "../../core/xml";
import type { AclEntry } from "../store";
import { updateSendAs } from "../sharing";

export interface AccountRow {
  user: string;
  /** The entry's pattern on the server; "" for rows without one. */
  user_original: string;
  x: boolean;
  j: boolean;
  c: boolean;
  sendAs: boolean;
  isNew: boolean;
}

const LETTERS = ["x", "j", "c"] as const;

export const emptyRow = (): AccountRow => ({
  user: "",
  user_original: "",
  x: false,
  j: false,
  c: false,
  sendAs: false,
  isNew: true,
});

export function buildAccountRows(acl: AclEntry[], allowed: string[]): AccountRow[] {
  const rows: AccountRow[] = acl.map((entry) => ({
    user: entry.pattern,
    user_original: entry.pattern,
    x: entry.rights.includes("x"),
    j: entry.rights.includes("j"),
    c: entry.rights.includes("c"),
    sendAs: allowed.includes(entry.pattern),
    isNew: false,
  }));
  for (const user of allowed) {
    if (!acl.some((entry) => entry.pattern === user)) {
      rows.push({ ...emptyRow(), user, sendAs: true, isNew: false });
    }
  }
  return rows.length > 0 ? rows : [emptyRow()];
}

const clearElement = (pattern: string) => `<aclElem pattern="${escapeXml(pattern)}" mode="clear"/>`;

/** The access-list elements that bring the server's list to the rows, in order. */
export function accountAclElements(rows: AccountRow[], serverAcl: AclEntry[]): string[] {
  const out: string[] = [];
  const add = (element: string) => {
    if (!out.includes(element)) out.push(element);
  };
  for (const entry of serverAcl) {
    const row = rows.find((r) => r.user_original === entry.pattern);
    if (!row || row.user.trim() !== entry.pattern) add(clearElement(entry.pattern));
  }
  for (const row of rows) {
    const user = row.user.trim();
    if (!user) continue;
    const letters = LETTERS.filter((letter) => row[letter]).join("");
    if (letters) add(`<aclElem pattern="${escapeXml(user)}">${letters}</aclElem>`);
    else if (serverAcl.some((entry) => entry.pattern === user)) add(clearElement(user));
  }
  return out;
}

/**
 * Writes the rows: one access-list update (none when nothing changed), then
 * the send-as list. Failures are logged; the caller reloads either way.
 */
export async function saveAccountACL(rows: AccountRow[], serverAcl: AclEntry[]): Promise<void> {
  const elements = accountAclElements(rows, serverAcl);
  if (elements.length > 0) {
    try {
      await getZENROClient().request("accountACLUpdate", { body: elements.join("") });
    } catch (err) {
      console.error("[AccessRights] account access not saved:", err);
    }
  }
  const senders = rows.filter((r) => r.sendAs && r.user.trim()).map((r) => r.user.trim());
  try {
    await updateSendAs(senders);
  } catch (err) {
    console.error("[AccessRights] send-as list not saved:", err);
  }
}
