// A contact read from the server as a row of the contacts index: the reply
// of a folder read goes through the vCard readers, the listing's Subject
// names a contact without a name.

import type { ZENROElement } from "../../core/xml";
import { newContact, type ContactItem } from "../types";
import { searchForVCard } from "../vcardReaders";
import type { ContactsIndexRow } from "./table";

export interface ListedContact {
  mailbox: string;
  uid: number;
  subject: string;
  to: string;
}

function addressText(address: ContactItem["addresses"][number]): string {
  const parts = [address.street, address.city, address.state, address.postalCode, address.country];
  return parts.filter(Boolean).join(", ") || address.formatted;
}

/** The row of a contact read with `folderRead`. */
export function contactRow(
  listed: ListedContact,
  reply: readonly ZENROElement[],
): ContactsIndexRow {
  const contact = newContact({ uid: String(listed.uid), name: listed.subject });
  for (const el of reply) if (searchForVCard(el, contact)) break;
  const isGroup = listed.to === "GROUP" || contact.isGroup || contact.members.length > 0;
  return {
    mailbox: listed.mailbox,
    uid: listed.uid,
    date: 0,
    type: isGroup ? "group" : "person",
    fullName: contact.name || listed.subject,
    firstName: contact.firstName,
    lastName: contact.lastName,
    emails: contact.emails.join(", "),
    phones: contact.phones.join(", "),
    organization: contact.organization,
    department: contact.department,
    title: contact.title,
    addresses: contact.addresses.map(addressText).join("; "),
    notes: contact.notes,
    birthday: contact.birthday,
    website: contact.website,
    members: contact.members.map((m) => (m.name ? `${m.name} <${m.email}>` : m.email)).join(", "),
    flags: "",
    hasCertificate: contact.hasCertificate,
    certificate: "",
  };
}

/** A listing's child text ("Subject", "E-To"). */
export function listedText(item: ZENROElement, tag: string): string {
  return (item._children?.find((c) => c._tagName === tag)?._text ?? "").trim();
}
