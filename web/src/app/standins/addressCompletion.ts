// Stand-in for the composer's address completion until it lands: the
// directory search and the contact save speak to the server as that module
// will; the completion cache is a plain in-memory one.
import { registerCleanup } from "../../core/cleanup";
import { getZENROClient, formRequestBody } from "../../core/client";
import { serializeVCardToXml, updateVCardWithFormData } from "../../core/engine";
import { getStringPref } from "../../core/prefs";
import type { ZENROElement } from "../../core/xml";

export interface DirectoryEntry {
  dn: string;
  fields: Record<string, string>;
}

export interface RecentAddress {
  email: string;
  name: string;
  datasetKey: string;
}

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

export async function listDirectory(options: {
  baseDN?: string;
  filter?: string;
  limit?: number;
}): Promise<DirectoryEntry[]> {
  const { data } = await getZENROClient().request("listDirectory", {
    baseDN: options.baseDN ?? "$domain$",
    scope: "sub",
    limit: String(options.limit ?? 50),
    filter: options.filter,
    requestBody: formRequestBody({
      xmlList: DIRECTORY_FIELDS.map((name) => ({ node: "field", body: { text: name } })),
    }),
  });
  return data
    .filter((el) => el._tagName === "directoryData")
    .map((el) => ({
      dn: typeof el.name === "string" ? el.name : "",
      fields: Object.fromEntries(
        (el._children ?? [])
          .filter((f) => f._tagName === "field" && typeof f.name === "string")
          .map((f) => [f.name as string, f._text ?? ""]),
      ),
    }));
}

export interface ContactAppendForm {
  [key: string]: unknown;
  rawVCard?: ZENROElement | null;
}

const valueElement = (tag: string, text: string): ZENROElement => ({
  _tagName: tag,
  _children: [{ _tagName: "VALUE", _text: text }],
});

/**
 * A new card: the form merged into an empty vCard (which writes the title,
 * note and birthday too), then its UID and the certificate.
 */
function newCard(form: Record<string, unknown>): ZENROElement {
  const card = updateVCardWithFormData({ _tagName: "vCard", _children: [] }, form) as ZENROElement;
  const uid =
    typeof form.vcardUid === "string" && form.vcardUid
      ? form.vcardUid
      : `${Date.now()}.${Math.floor(Math.random() * 1e6)}`;
  const children = [...(card._children ?? []), valueElement("UID", uid)];
  if (typeof form.x509Base64 === "string" && form.x509Base64) {
    children.push({
      _tagName: "KEY",
      _children: [{ _tagName: "X509" }, { _tagName: "BINVAL", _text: form.x509Base64 }],
    });
  }
  return { ...card, _children: children };
}

/** Saves a contact as vCard XML; answers its UID on the server. */
export async function contactAppend(
  contact: ContactAppendForm,
  options: { mailbox?: string; folderHandle?: string; uid?: string } = {},
): Promise<string> {
  const client = getZENROClient();
  const mailbox = options.mailbox || getStringPref("ContactsBox") || "Contacts";
  let folder = options.folderHandle;
  if (!folder) {
    folder = client.createFolderHandle(mailbox);
    const open = { folder, mailbox, mailboxClass: "IPF.Contact", sortField: "Subject" };
    await client.request("folderOpen", open).catch(() => client.request("folderReopen", open));
  }
  const { rawVCard, ...form } = contact;
  const card = rawVCard ? updateVCardWithFormData(rawVCard, form) : newCard(form);
  const body = serializeVCardToXml(card);
  const { data } = await client.request("contactAppend", {
    folder,
    targetMailbox: mailbox,
    report: "uid",
    replacesUID: options.uid || undefined,
    checkOld: options.uid ? "yes" : undefined,
    body,
  });
  const reported = data.find((el) => typeof el.UID === "string" || typeof el.uid === "string");
  return String(reported?.UID ?? reported?.uid ?? options.uid ?? "");
}

const cache = { recentAddresses: [] as RecentAddress[] };
const groupMembers = new Map<string, string[]>();

export function getAutocompleteCache(): { recentAddresses: RecentAddress[] } {
  return cache;
}

export function registerGroupMembers(uid: string, members: string[]): void {
  groupMembers.set(uid, members);
}

export function groupMembersOf(uid: string): string[] | undefined {
  return groupMembers.get(uid);
}

export async function removeRecentAddress(address: string, datasetKey: string): Promise<void> {
  void datasetKey;
  cache.recentAddresses = cache.recentAddresses.filter((r) => r.email !== address);
}

export async function clearAllRecentAddresses(): Promise<void> {
  cache.recentAddresses = [];
}

registerCleanup("autocompleteCache", () => {
  cache.recentAddresses = [];
  groupMembers.clear();
});
