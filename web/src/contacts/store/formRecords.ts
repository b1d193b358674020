// The contact editor's form as sent to the server, and the list entry built
// from what was sent.
import type { ContactAppendForm } from "../../mail/compose/completion";
import {
  newContact,
  type ContactFormData,
  type ContactItem,
  type FormAddress,
  type TypedValue,
} from "../types";

export interface SentContact extends ContactAppendForm {
  displayName: string;
  firstName: string;
  lastName: string;
  emails: TypedValue[];
  phones: TypedValue[];
  addresses: Array<Required<FormAddress>>;
  organization: string;
  title: string;
  birthday: string;
  notes: string;
  vcardUid?: string;
  x509Base64?: string;
}

const address = (a: FormAddress): Required<FormAddress> => ({
  type: a.type || "work",
  street: a.street ?? "",
  city: a.city ?? "",
  state: a.state ?? "",
  zip: a.zip ?? "",
  country: a.country ?? "",
  pobox: a.pobox ?? "",
  suite: a.suite ?? "",
});

const filled = (values: TypedValue[] | undefined) => (values ?? []).filter((v) => v.value);

/** A new contact's form with every list present and addresses typed. */
export function contactFromForm(form: ContactFormData): SentContact {
  const sent: SentContact = {
    displayName: form.displayName ?? "",
    firstName: form.firstName ?? "",
    lastName: form.lastName ?? "",
    emails: filled(form.emails),
    phones: filled(form.phones),
    addresses: (form.addresses ?? []).map(address),
    organization: form.organization ?? "",
    title: form.title ?? "",
    birthday: form.birthday ?? "",
    notes: form.notes ?? "",
  };
  if (form.x509Base64) sent.x509Base64 = form.x509Base64;
  return sent;
}

/** An update's form: what the form leaves out comes from the stored contact. */
export function formForUpdate(form: ContactFormData, old: ContactItem | null): SentContact {
  const work = (value: string): TypedValue => ({ type: "work", value });
  const sent = contactFromForm({
    displayName: form.displayName ?? old?.name,
    firstName: form.firstName ?? old?.firstName,
    lastName: form.lastName ?? old?.lastName,
    emails: form.emails ?? old?.emails.map(work),
    phones: form.phones ?? old?.phones.map(work),
    addresses:
      form.addresses ??
      old?.addresses.map((a) => ({
        type: a.type,
        street: a.street,
        city: a.city,
        state: a.state,
        zip: a.postalCode,
        country: a.country,
        pobox: a.pobox,
        suite: a.suite,
      })),
    organization: form.organization ?? old?.organization,
    title: form.title ?? old?.title,
    birthday: form.birthday ?? old?.birthday,
    notes: form.notes ?? old?.notes,
  });
  if (old?.vcardUid) sent.vcardUid = old.vcardUid;
  if (old?.rawVCard) sent.rawVCard = old.rawVCard;
  return sent;
}

const join = (...parts: string[]) => parts.filter(Boolean).join(", ");

/** The list entry for sent values; an update keeps what the form cannot change. */
export function recordFromSent(
  uid: string,
  sent: SentContact,
  old: ContactItem | null,
): ContactItem {
  const addresses = sent.addresses.map((a) => ({
    type: a.type,
    pobox: a.pobox,
    suite: a.suite,
    street: a.street,
    city: a.city,
    state: a.state,
    postalCode: a.zip,
    country: a.country,
    formatted: join(a.street, a.suite, a.city, a.state, a.zip, a.country),
  }));
  const first = sent.addresses[0];
  const emails = sent.emails.map((e) => e.value);
  const phones = sent.phones.map((p) => p.value);
  return newContact({
    uid,
    name: sent.displayName || [sent.firstName, sent.lastName].filter(Boolean).join(" "),
    firstName: sent.firstName,
    lastName: sent.lastName,
    email: emails[0] ?? "",
    emails,
    phone: phones[0] ?? "",
    phones,
    organization: sent.organization,
    title: sent.title,
    birthday: sent.birthday,
    notes: sent.notes,
    addresses,
    address: addresses[0] ?? null,
    addressFormatted: first
      ? join(first.street, first.city, first.state, first.zip, first.country)
      : "",
    hasCertificate: Boolean(sent.x509Base64) || (old?.hasCertificate ?? false),
    vcardUid: sent.vcardUid ?? "",
    websites: old?.websites ?? [],
    website: old?.website ?? "",
    imppAddresses: old?.imppAddresses ?? [],
    rawVCard: old?.rawVCard ?? null,
    isGroup: old?.isGroup ?? false,
    members: old?.members ?? [],
    favorite: old?.favorite ?? false,
    vCardLoaded: old?.vCardLoaded ?? false,
  });
}
