// Saving a sender's certificate from a signed message into the contacts: an
// existing card keeps everything but its keys, else a new card is written.
// Names, addresses and certificates come from a received message, so every
// text and attribute is escaped.
import { getZENROClient } from "../../core/client";
import { escapeXmlText, escapeXml, type ZENROElement } from "../../core/xml";
import { contactsBox, openParams } from "../../mail/compose/completion/contactsFolder";

const keyXml = (certificate: string) =>
  `<KEY><X509/><BINVAL>${escapeXmlText(certificate)}</BINVAL></KEY>`;

function findVCard(el: ZENROElement): ZENROElement | null {
  if (el._tagName === "vCard") return el;
  for (const child of el._children ?? []) {
    const found = findVCard(child);
    if (found) return found;
  }
  return null;
}

/** One element written back with its attributes, text and children. */
function elementXml(el: ZENROElement): string {
  const attrs = Object.entries(el)
    .filter(([name, value]) => !name.startsWith("_") && typeof value === "string")
    .map(([name, value]) => ` ${name}="${escapeXml(value as string)}"`)
    .join("");
  const inner = escapeXmlText(el._text ?? "") + (el._children ?? []).map(elementXml).join("");
  return `<${el._tagName}${attrs}>${inner}</${el._tagName}>`;
}

function newCard(address: string, name: string, certificate: string): string {
  const n = escapeXmlText(name);
  return (
    `<vCard><FN><VALUE>${n}</VALUE></FN><N><VALUE>${n}</VALUE></N>` +
    `<EMAIL><VALUE>${escapeXmlText(address)}</VALUE></EMAIL>${keyXml(certificate)}</vCard>`
  );
}

/** The existing card with its keys replaced by the certificate. */
function cardWithKey(vCard: ZENROElement, certificate: string): string {
  const kept = (vCard._children ?? []).filter((c) => c._tagName !== "KEY");
  return `<vCard>${kept.map(elementXml).join("")}${keyXml(certificate)}</vCard>`;
}

async function replaceInContact(
  uid: string,
  mailbox: string,
  card: () => string,
  certificate: string,
): Promise<void> {
  const client = getZENROClient();
  const handle = `Contacts-takeCert-${Date.now()}`;
  const params = openParams(handle, mailbox);
  let opened = true;
  try {
    await client.request("folderOpen", params).catch(() => client.request("folderReopen", params));
  } catch (err) {
    opened = false;
    console.warn("[SMIME] contacts folder not opened:", err);
  }
  try {
    let existing: ZENROElement | null = null;
    if (opened) {
      try {
        const { data } = await client.request("folderRead", {
          folder: handle,
          UID: uid,
          x509: "base64",
        });
        existing = data.map(findVCard).find((v) => v !== null) ?? null;
      } catch (err) {
        console.warn("[SMIME] contact not read:", err);
      }
    }
    await client.request("contactAppend", {
      targetMailbox: mailbox,
      report: "uid",
      replacesUID: uid,
      checkOld: "yes",
      body: existing ? cardWithKey(existing, certificate) : card(),
      folder: opened ? handle : undefined,
    });
  } finally {
    if (opened) await client.request("folderClose", { folder: handle }).catch(() => undefined);
  }
}

/** Saves the sender's certificate into the contacts; false when that failed. */
export async function takeCertificate(
  address: string,
  name: string,
  certificateBase64: string,
  contactUid?: string,
): Promise<boolean> {
  const mailbox = contactsBox();
  const card = () => newCard(address, name.trim() || address, certificateBase64);
  try {
    if (contactUid) await replaceInContact(contactUid, mailbox, card, certificateBase64);
    else await getZENROClient().request("contactAppend", { targetMailbox: mailbox, body: card() });
    return true;
  } catch (err) {
    console.error("[SMIME] certificate not saved to contacts:", err);
    return false;
  }
}
