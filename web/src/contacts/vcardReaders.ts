// Readers of the server's contact data: a folder listing item, the vCard
// XML elements `vCard` and `vCardGroup`, and plain vCard text. The vCard
// readers fill a contact in place.
import type { ZENROElement } from "../core/xml";
import { newContact, type ContactItem, type PostalAddress } from "./types";

const NO_NAME = "No Name";

/** The children of `el` named `tag` as given, in upper case or in lower case. */
function childrenNamed(el: ZENROElement, tag: string): ZENROElement[] {
  const names = new Set([tag, tag.toUpperCase(), tag.toLowerCase()]);
  return (el._children ?? []).filter((c) => names.has(c._tagName));
}

const child = (el: ZENROElement, tag: string): ZENROElement | undefined =>
  childrenNamed(el, tag)[0];

/** An element's text, else the text of its VALUE child. */
function valueOf(el: ZENROElement | undefined): string {
  if (!el) return "";
  if (el._text) return el._text.trim();
  return (child(el, "VALUE")?._text ?? "").trim();
}

const childValue = (el: ZENROElement, tag: string): string => valueOf(child(el, tag));

function addOnce(list: string[], value: string): void {
  if (value && !list.includes(value)) list.push(value);
}

/** Eight digits (YYYYMMDD) become YYYY-MM-DD; anything else stays. */
function readBirthday(text: string): string {
  const digits = /^(\d{4})(\d{2})(\d{2})$/.exec(text.trim());
  return digits ? `${digits[1]}-${digits[2]}-${digits[3]}` : text.trim();
}

const joinParts = (...parts: string[]): string => parts.filter(Boolean).join(", ");

function takesName(contact: ContactItem): boolean {
  return !contact.name || contact.name === NO_NAME;
}

/** Sets the first e-mail, phone and web site from their lists. */
function settleFirsts(contact: ContactItem): void {
  if (contact.emails.length) contact.email = contact.emails[0];
  if (contact.phones.length) contact.phone = contact.phones[0];
  if (contact.websites.length) contact.website = contact.websites[0];
  if (contact.addresses.length) {
    contact.address = contact.addresses[0];
    contact.addressFormatted = contact.addresses[0].formatted;
  }
}

/** One item of a contact folder's listing; null without a UID. */
export function parseContactItem(item: ZENROElement): ContactItem | null {
  const uid = typeof item.UID === "string" ? item.UID : "";
  if (!uid) return null;
  const text = (tag: string) => (child(item, tag)?._text ?? "").trim();
  const name = text("Subject") || NO_NAME;
  const address = text("E-To");
  const organization = text("Organization").replace(/[,\s]+$/, "");
  const favorite = text("FLAGS").includes("Flagged");
  if (address === "GROUP") {
    return newContact({ uid, name, isGroup: true, members: [], organization, favorite });
  }
  // The placeholder is no name to split.
  const words = text("Subject").split(/\s+/).filter(Boolean);
  const [firstName, lastName] =
    words.length > 1 ? [words[0], words.slice(1).join(" ")] : ["", words[0] ?? ""];
  const phone = text("X-Telnum");
  return newContact({
    uid,
    name,
    firstName,
    lastName,
    email: address,
    emails: address ? [address] : [],
    phone,
    phones: phone ? [phone] : [],
    organization,
    favorite,
  });
}

function readAddress(adr: ZENROElement): PostalAddress {
  const type =
    typeof adr.TYPE === "string" ? adr.TYPE : typeof adr.type === "string" ? adr.type : "";
  const address = {
    type,
    pobox: childValue(adr, "POBOX"),
    suite: childValue(adr, "EXTADD"),
    street: childValue(adr, "STREET"),
    city: childValue(adr, "LOCALITY"),
    state: childValue(adr, "REGION"),
    postalCode: childValue(adr, "PCODE"),
    country: childValue(adr, "CTRY"),
  };
  const formatted = joinParts(
    address.street,
    address.suite,
    address.city,
    address.state,
    address.postalCode,
    address.country,
  );
  return { ...address, formatted };
}

/** Fills `contact` from a `vCard` element. */
export function parseVCardObject(card: ZENROElement, contact: ContactItem): void {
  const fn = childValue(card, "FN");
  if (fn && takesName(contact)) contact.name = fn;
  const n = child(card, "N");
  if (n) {
    contact.firstName = childValue(n, "GIVEN") || contact.firstName;
    contact.lastName = childValue(n, "FAMILY") || contact.lastName;
    contact.middleName = childValue(n, "MIDDLE") || contact.middleName;
    contact.namePrefix = childValue(n, "PREFIX") || contact.namePrefix;
    contact.nameSuffix = childValue(n, "SUFFIX") || contact.nameSuffix;
    const joined = [contact.firstName, contact.lastName].filter(Boolean).join(" ");
    // The listing's placeholder is no name either.
    if (!fn && takesName(contact) && joined) contact.name = joined;
  }
  for (const email of childrenNamed(card, "EMAIL"))
    addOnce(contact.emails, valueOf(email) || childValue(email, "USERID"));
  for (const tel of childrenNamed(card, "TEL"))
    addOnce(contact.phones, valueOf(tel) || childValue(tel, "NUMBER"));
  const org = child(card, "ORG");
  if (org) {
    contact.organization = childValue(org, "ORGNAME") || contact.organization;
    contact.department = childValue(org, "ORGUNIT") || contact.department;
  }
  contact.title = childValue(card, "TITLE") || contact.title;
  contact.notes = childValue(card, "NOTE") || contact.notes;
  const bday = childValue(card, "BDAY");
  if (bday) contact.birthday = readBirthday(bday);
  for (const url of childrenNamed(card, "URL")) addOnce(contact.websites, valueOf(url));
  const addresses = childrenNamed(card, "ADR")
    .map(readAddress)
    .filter((a) => a.formatted);
  if (addresses.length) contact.addresses = addresses;
  for (const impp of childrenNamed(card, "IMPP")) {
    const type =
      typeof impp.TYPE === "string" ? impp.TYPE : typeof impp.type === "string" ? impp.type : "";
    const value = valueOf(impp);
    if (value) contact.imppAddresses.push({ type, value });
  }
  contact.fileAs = childValue(card, "X-FILE-AS") || contact.fileAs;
  contact.vcardUid = childValue(card, "UID") || contact.vcardUid;
  if (child(card, "KEY")) contact.hasCertificate = true;
  settleFirsts(contact);
}

/** Fills `contact` from a `vCardGroup` element: a group and its members. */
export function parseVCardGroup(group: ZENROElement, contact: ContactItem): void {
  contact.isGroup = true;
  contact.members = [];
  const fn = childValue(group, "FN");
  if (fn && (takesName(contact) || contact.name === "Group")) contact.name = fn;
  contact.vcardUid = childValue(group, "UID") || contact.vcardUid;
  contact.fileAs = childValue(group, "X-FILE-AS") || contact.fileAs;
  for (const member of childrenNamed(group, "MEMBER")) {
    const email = valueOf(member);
    if (!email) continue;
    contact.members.push({ name: typeof member.CN === "string" ? member.CN : "", email });
  }
}

/** Fills `contact` from vCard text; folded lines are joined first. */
export function parseVCardText(text: string, contact: ContactItem): void {
  const lines = text.replace(/\r?\n[ \t]/g, "").split(/\r?\n/);
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    const name = line.slice(0, colon).split(";")[0].trim().toUpperCase();
    const value = line.slice(colon + 1).trim();
    const parts = value.split(";").map((p) => p.trim());
    switch (name) {
      case "FN":
        if (value && takesName(contact)) contact.name = value;
        break;
      case "N":
        [contact.lastName, contact.firstName, contact.middleName, contact.namePrefix] = [
          parts[0] ?? "",
          parts[1] ?? "",
          parts[2] ?? "",
          parts[3] ?? "",
        ];
        contact.nameSuffix = parts[4] ?? "";
        break;
      case "EMAIL":
        addOnce(contact.emails, value);
        break;
      case "TEL":
        addOnce(contact.phones, value);
        break;
      case "ORG":
        contact.organization = parts[0] ?? "";
        contact.department = parts[1] ?? "";
        break;
      case "TITLE":
        contact.title = value;
        break;
      case "NOTE":
        contact.notes = value;
        break;
      case "BDAY":
        contact.birthday = readBirthday(value);
        break;
      case "URL":
        addOnce(contact.websites, value);
        break;
      case "ADR": {
        const [
          pobox = "",
          suite = "",
          street = "",
          city = "",
          state = "",
          postalCode = "",
          country = "",
        ] = parts;
        const formatted = joinParts(street, city, state, postalCode, country);
        if (formatted) {
          const type = /;TYPE=([^;:]+)/i.exec(line.slice(0, colon))?.[1] ?? "";
          contact.addresses.push({
            type,
            pobox,
            suite,
            street,
            city,
            state,
            postalCode,
            country,
            formatted,
          });
        }
        break;
      }
      case "UID":
        contact.vcardUid = value;
        break;
      case "KEY":
        contact.hasCertificate = true;
        break;
    }
  }
  settleFirsts(contact);
}

/**
 * Looks through a reply for the contact's card and reads it into `contact`:
 * vCard text, a `vCard` element (kept as `rawVCard`) or a `vCardGroup`.
 * Answers whether one was found.
 */
export function searchForVCard(node: unknown, contact: ContactItem): boolean {
  if (typeof node === "string") {
    if (!node.includes("BEGIN:VCARD")) return false;
    parseVCardText(node, contact);
    return true;
  }
  if (!node || typeof node !== "object") return false;
  if (Array.isArray(node)) return node.some((entry) => searchForVCard(entry, contact));
  const el = node as ZENROElement;
  const tag = typeof el._tagName === "string" ? el._tagName.toLowerCase() : "";
  if (tag === "vcard") {
    contact.rawVCard = structuredClone(el);
    parseVCardObject(el, contact);
    return true;
  }
  if (tag === "vcardgroup") {
    parseVCardGroup(el, contact);
    return true;
  }
  if (searchForVCard(el._text, contact)) return true;
  if (el._children && searchForVCard(el._children, contact)) return true;
  return Object.entries(el).some(
    ([key, value]) =>
      !key.startsWith("_") && typeof value === "object" && searchForVCard(value, contact),
  );
}
