// The contact records of the front end, shared by the contacts store, the
// composer and the message viewer.
import type { ZENROElement } from "../core/xml";

export interface TypedValue {
  type: string;
  value: string;
}

export interface PostalAddress {
  type: string;
  pobox: string;
  suite: string;
  street: string;
  city: string;
  state: string;
  postalCode: string;
  country: string;
  formatted: string;
}

export interface GroupMember {
  name: string;
  email: string;
}

export interface ContactItem {
  uid: string;
  name: string;
  firstName: string;
  lastName: string;
  middleName: string;
  namePrefix: string;
  nameSuffix: string;
  email: string;
  emails: string[];
  phone: string;
  phones: string[];
  organization: string;
  department: string;
  title: string;
  notes: string;
  birthday: string;
  website: string;
  websites: string[];
  imppAddresses: TypedValue[];
  hasCertificate: boolean;
  addresses: Array<Partial<PostalAddress> & { formatted: string }>;
  address: (Partial<PostalAddress> & { formatted: string }) | null;
  addressFormatted: string;
  photo: string;
  isGroup: boolean;
  members: GroupMember[];
  favorite: boolean;
  fileAs: string;
  vcardUid: string;
  rawVCard: ZENROElement | null;
  vCardLoaded: boolean;
  isDomainUser: boolean;
  isRecentAddress: boolean;
  datasetKey: string;
}

export type ContactFolderType = "contacts" | "domain" | "recent" | "shared-root" | "shared-owner";

export interface ContactFolder {
  path: string;
  name: string;
  type: ContactFolderType;
  count: number;
  depth: number;
  parentPath: string;
  hasChildren: boolean;
  expanded: boolean;
  baseDN?: string;
  owner?: string;
  children?: ContactFolder[];
}

export interface FormAddress {
  type?: string;
  street?: string;
  city?: string;
  state?: string;
  zip?: string;
  country?: string;
  pobox?: string;
  suite?: string;
}

/** What the contact editor hands to create and update. */
export interface ContactFormData {
  displayName?: string;
  firstName?: string;
  lastName?: string;
  emails?: TypedValue[];
  phones?: TypedValue[];
  addresses?: FormAddress[];
  organization?: string;
  title?: string;
  birthday?: string;
  notes?: string;
  x509Base64?: string;
}

export interface CardDisplayPrefs {
  showEmail: boolean;
  showPhone: boolean;
  showOrganization: boolean;
  showAllEmails: boolean;
  showAllPhones: boolean;
  cardWidth: number;
}

export const defaultCardPrefs: Readonly<CardDisplayPrefs> = Object.freeze({
  showEmail: true,
  showPhone: true,
  showOrganization: false,
  showAllEmails: false,
  showAllPhones: false,
  cardWidth: 280,
});

/** A contact record with every field empty but those given. */
export function newContact(fields: Partial<ContactItem> & { uid: string }): ContactItem {
  return {
    name: "",
    firstName: "",
    lastName: "",
    middleName: "",
    namePrefix: "",
    nameSuffix: "",
    email: "",
    emails: [],
    phone: "",
    phones: [],
    organization: "",
    department: "",
    title: "",
    notes: "",
    birthday: "",
    website: "",
    websites: [],
    imppAddresses: [],
    hasCertificate: false,
    addresses: [],
    address: null,
    addressFormatted: "",
    photo: "",
    isGroup: false,
    members: [],
    favorite: false,
    fileAs: "",
    vcardUid: "",
    rawVCard: null,
    vCardLoaded: false,
    isDomainUser: false,
    isRecentAddress: false,
    datasetKey: "",
    ...fields,
  };
}
