// The `vCardGroup` element a contact group is saved as.
import type { GroupMember } from "./types";

const escape = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

const value = (tag: string, text: string) => `<${tag}><VALUE>${escape(text)}</VALUE></${tag}>`;

export function newGroupUid(): string {
  return `${Date.now()}.${Math.floor(Math.random() * 1000000)}`;
}

export function buildGroupCard(group: {
  displayName: string;
  vcardUid: string;
  members: GroupMember[];
  notes?: string;
}): string {
  const members = group.members
    .filter((m) => m.email)
    .map((m) => {
      const cn = m.name ? ` CN="${escape(m.name)}"` : "";
      return `<MEMBER${cn}><VALUE>${escape(m.email)}</VALUE></MEMBER>`;
    })
    .join("");
  return (
    "<vCardGroup>" +
    value("FN", group.displayName) +
    value("NAME", group.displayName) +
    value("UID", group.vcardUid) +
    members +
    (group.notes ? value("NOTE", group.notes) : "") +
    "</vCardGroup>"
  );
}
