// The domain directory as a contact folder: searched by name, address and
// user id, each entry listed as a contact.
import { listDirectory, type DirectoryEntry } from "../mail/compose/completion";
import { newContact, type ContactItem } from "./types";

export const DIRECTORY_LIMIT = 100;
const DIRECTORY_FIELDS = [
  "cn",
  "sn",
  "mail",
  "o",
  "ou",
  "telephoneNumber",
  "mobile",
  "title",
  "uid",
  "displayName",
];

/**
 * Escapes text for an LDAP filter value (RFC 4515), so that brackets or
 * stars typed in the search box stay part of the text.
 */
export function escapeLdapValue(text: string): string {
  return text.replace(/[*()\\\0]/g, (c) => "\\" + c.charCodeAt(0).toString(16).padStart(2, "0"));
}

/** The filter of a search text; none below two characters. */
export function directoryFilter(text: string): string | undefined {
  if (text.length < 2) return undefined;
  const v = escapeLdapValue(text);
  return `(|(cn=*${v}*)(mail=*${v}*)(uid=*${v}*))`;
}

export function directoryContact({ dn, fields }: DirectoryEntry): ContactItem {
  const address = fields.mail || fields.uid || "";
  const phone = fields.telephoneNumber || fields.mobile || "";
  return newContact({
    uid: dn || address,
    name: fields.cn || fields.displayName || address,
    email: address,
    emails: address ? [address] : [],
    phone,
    phones: phone ? [phone] : [],
    title: fields.title ?? "",
    organization: fields.o || fields.ou || "",
    isDomainUser: true,
  });
}

export async function searchDirectory(baseDN: string, text: string): Promise<ContactItem[]> {
  const entries = await listDirectory({
    baseDN,
    filter: directoryFilter(text),
    limit: DIRECTORY_LIMIT,
    fields: DIRECTORY_FIELDS,
  });
  return entries.map(directoryContact);
}
