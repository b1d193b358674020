// Saving a contact on the server as vCard XML: a new card written from the
// form, or the stored card with the form's properties replaced.
import { getZENROClient } from "../../../core/client";
import { serializeVCardToXml, updateVCardWithFormData } from "../../../core/engine";
import type { ZENROElement } from "../../../core/xml";
import { contactsBox, openParams } from "./contactsFolder";

export interface TypedValue {
  type?: string;
  value: string;
}

export interface ContactAddress {
  type?: string;
  pobox?: string;
  suite?: string;
  street?: string;
  city?: string;
  state?: string;
  zip?: string;
  country?: string;
}

export interface ContactAppendForm {
  displayName?: string;
  firstName?: string;
  lastName?: string;
  emails?: TypedValue[];
  phones?: TypedValue[];
  addresses?: ContactAddress[];
  organization?: string;
  title?: string;
  notes?: string;
  /** Year-month-day with hyphens. */
  birthday?: string;
  vcardUid?: string;
  x509Base64?: string;
  /** The stored vCard element, when editing. */
  rawVCard?: ZENROElement | null;
  uid?: string;
}

export interface ContactAppendOptions {
  mailbox?: string;
  folderHandle?: string;
  uid?: string;
}

const ADDRESS_PARTS = [
  ["POBOX", "pobox"],
  ["EXTADD", "suite"],
  ["STREET", "street"],
  ["LOCALITY", "city"],
  ["REGION", "state"],
  ["PCODE", "zip"],
  ["CTRY", "country"],
] as const;

/**
 * A type becomes an element name: only letters, digits and "-" may pass,
 * so that a type from a shared card can never break or extend the XML.
 */
export function vcardType(type: string | undefined): string {
  return type && /^[A-Za-z0-9-]+$/.test(type) ? type.toUpperCase() : "WORK";
}

const phoneType = (type: string | undefined) => {
  const upper = vcardType(type);
  return upper === "CELL" ? "MOBILE" : upper;
};

const text = (tag: string, value: string): ZENROElement => ({ _tagName: tag, _text: value });
const withValue = (tag: string, value: string): ZENROElement => ({
  _tagName: tag,
  _children: [text("VALUE", value)],
});
const node = (tag: string, children: ZENROElement[]): ZENROElement => ({
  _tagName: tag,
  _children: children,
});

const filled = (list: TypedValue[] | undefined) => (list ?? []).filter((v) => v.value);

export function formattedName(form: ContactAppendForm): string {
  return (
    form.displayName ||
    `${form.firstName ?? ""} ${form.lastName ?? ""}`.trim() ||
    filled(form.emails)[0]?.value ||
    ""
  );
}

const newVCardUid = () => `${Date.now()}.${Math.floor(Math.random() * 1000000)}`;

/** The card of a new contact, its properties in the server's order. */
export function newVCard(form: ContactAppendForm): ZENROElement {
  const name = formattedName(form);
  const kids: ZENROElement[] = filled(form.emails).map((e) =>
    node("EMAIL", [
      { _tagName: vcardType(e.type) },
      text("USERID", e.value),
      text("VALUE", e.value),
    ]),
  );
  kids.push(withValue("FN", name));
  if (form.firstName || form.lastName) {
    const parts: ZENROElement[] = [];
    if (form.lastName) parts.push(text("FAMILY", form.lastName));
    if (form.firstName) parts.push(text("GIVEN", form.firstName));
    kids.push(node("N", parts));
  }
  for (const p of filled(form.phones)) {
    kids.push(
      node("TEL", [
        { _tagName: phoneType(p.type) },
        text("NUMBER", p.value),
        text("VALUE", p.value),
      ]),
    );
  }
  kids.push(withValue("UID", form.vcardUid || newVCardUid()));
  kids.push(withValue("X-FILE-AS", name));
  if (form.organization) kids.push(node("ORG", [text("ORGNAME", form.organization)]));
  if (form.title) kids.push(withValue("TITLE", form.title));
  if (form.notes) kids.push(withValue("NOTE", form.notes));
  if (form.birthday) kids.push(text("BDAY", form.birthday.replace(/-/g, "")));
  for (const a of form.addresses ?? []) {
    kids.push(
      node("ADR", [
        { _tagName: vcardType(a.type) },
        ...ADDRESS_PARTS.map(([tag, key]) => text(tag, a[key] ?? "")),
      ]),
    );
    if (a.zip) kids.push(withValue("LABEL", a.zip));
  }
  if (form.x509Base64) {
    kids.push(node("KEY", [{ _tagName: "X509" }, text("BINVAL", form.x509Base64)]));
  }
  return node("vCard", kids);
}

const typed = (list: TypedValue[] | undefined) =>
  filled(list).map((v) => ({ type: vcardType(v.type), value: v.value }));

/**
 * The form as the card updater reads it: known keys only, empty texts left
 * out (an empty first name writes no name part) and every type made safe.
 */
function updaterForm(form: ContactAppendForm): Record<string, unknown> {
  const texts = ["displayName", "firstName", "lastName", "organization", "title", "notes"] as const;
  const out: Record<string, unknown> = {
    emails: typed(form.emails),
    phones: typed(form.phones),
    addresses: (form.addresses ?? []).map((a) => ({
      ...Object.fromEntries(ADDRESS_PARTS.map(([, key]) => [key, a[key] ?? ""])),
      type: vcardType(a.type),
    })),
  };
  for (const key of [...texts, "birthday"] as const) if (form[key]) out[key] = form[key];
  return out;
}

/** The stored card changed by the form: its other elements and certificate stay. */
export function updatedVCard(raw: ZENROElement, form: ContactAppendForm): ZENROElement {
  return updateVCardWithFormData(raw, updaterForm(form)) as ZENROElement;
}

/** Saves a contact; answers its UID on the server (else the given one, else ""). */
export async function contactAppend(
  contact: ContactAppendForm,
  options: ContactAppendOptions = {},
): Promise<string> {
  const client = getZENROClient();
  const mailbox = options.mailbox || contactsBox();
  let folder = options.folderHandle;
  if (!folder) {
    folder = client.createFolderHandle(mailbox);
    const params = openParams(folder, mailbox);
    await client.request("folderOpen", params).catch(() => client.request("folderReopen", params));
  }
  const uid = options.uid || contact.uid;
  const card = contact.rawVCard ? updatedVCard(contact.rawVCard, contact) : newVCard(contact);
  const { data } = await client.request("contactAppend", {
    folder,
    targetMailbox: mailbox,
    report: "uid",
    replacesUID: uid || undefined,
    checkOld: uid ? "yes" : undefined,
    body: serializeVCardToXml(card),
  });
  const reported = data.find((el) => typeof el.UID === "string" || typeof el.uid === "string");
  return String(reported?.UID ?? reported?.uid ?? uid ?? "");
}
