// External contacts both ways: the native record as the front end's contact
// item, and a contact item or form as the native record a change sends.

import { newContact, type ContactItem } from "../../contacts/types";
import type { CardDavContact, DavPostalAddress, LabeledValue } from "./types";

const firstOf = (values: LabeledValue[] | undefined) => values?.[0]?.value ?? "";
const valuesOf = (values: LabeledValue[] | undefined) => (values ?? []).map((v) => v.value);

function addressItem(a: DavPostalAddress) {
  return {
    type: a.label,
    street: a.street,
    city: a.city,
    state: a.region,
    postalCode: a.postal_code,
    country: a.country,
    formatted: [a.street, a.city, a.region, a.postal_code, a.country].filter(Boolean).join(", "),
  };
}

/** A native contact as the front end's contact item. */
export function carddavContactToItem(c: CardDavContact): ContactItem {
  const joined = `${c.first_name} ${c.last_name}`.trim();
  const addresses = (c.addresses ?? []).map(addressItem);
  return newContact({
    uid: c.uid,
    name: c.full_name || joined || firstOf(c.emails) || c.uid,
    firstName: c.first_name,
    lastName: c.last_name,
    middleName: c.middle_name ?? "",
    namePrefix: c.name_prefix ?? "",
    nameSuffix: c.name_suffix ?? "",
    organization: c.organization,
    department: c.department ?? "",
    title: c.title,
    notes: c.notes,
    birthday: c.birthday ?? "",
    email: firstOf(c.emails),
    emails: valuesOf(c.emails),
    phone: firstOf(c.phones),
    phones: valuesOf(c.phones),
    website: firstOf(c.urls),
    websites: valuesOf(c.urls),
    imppAddresses: (c.impps ?? []).map((v) => ({ type: v.label, value: v.value })),
    hasCertificate: Boolean(c.x509_base64),
    addresses,
    address: addresses[0] ?? null,
    addressFormatted: addresses[0]?.formatted ?? "",
    photo: c.photo ?? "",
  });
}

type LooseValue = string | { type?: string; label?: string; value?: string };

/** What a contact change may come in: the editor's form or a contact item. */
export interface ContactInput {
  uid?: string;
  displayName?: string;
  name?: string;
  firstName?: string;
  first_name?: string;
  lastName?: string;
  last_name?: string;
  emails?: LooseValue[];
  phones?: LooseValue[];
  addresses?: Array<{
    type?: string;
    street?: string;
    city?: string;
    state?: string;
    region?: string;
    zip?: string;
    postalCode?: string;
    postal_code?: string;
    country?: string;
  }>;
  organization?: string;
  title?: string;
  notes?: string;
  birthday?: string;
}

const labeled = (value: LooseValue): LabeledValue =>
  typeof value === "string"
    ? { label: "work", value }
    : { label: value.type || "work", value: value.value ?? "" };

/**
 * The fields a contact change carries. The others (middle name, prefixes,
 * department, URLs, IM addresses, photo…) are not sent; an update takes them
 * from the record last read (`mergeContactChange`).
 */
export function contactToCarddavPayload(
  item: ContactInput,
  addressbookId: string,
  uid?: string,
): CardDavContact {
  const first = item.firstName ?? item.first_name ?? "";
  const last = item.lastName ?? item.last_name ?? "";
  return {
    uid: uid ?? item.uid ?? "",
    addressbook_id: addressbookId,
    full_name: item.displayName || item.name || `${first} ${last}`.trim(),
    first_name: first,
    last_name: last,
    emails: (item.emails ?? []).map(labeled),
    phones: (item.phones ?? []).map(labeled),
    addresses: (item.addresses ?? []).map((a) => ({
      label: a.type || "work",
      street: a.street ?? "",
      city: a.city ?? "",
      region: a.state ?? a.region ?? "",
      postal_code: a.zip ?? a.postalCode ?? a.postal_code ?? "",
      country: a.country ?? "",
    })),
    organization: item.organization ?? "",
    title: item.title ?? "",
    notes: item.notes ?? "",
    birthday: item.birthday || null,
    vcard_raw: "",
  };
}

/**
 * An update's record: the one last read with the change's fields in place,
 * so that what the editor does not show is written back as it was.
 */
export function mergeContactChange(
  lastRead: CardDavContact | undefined,
  change: CardDavContact,
): CardDavContact {
  return lastRead ? { ...lastRead, ...change } : change;
}
