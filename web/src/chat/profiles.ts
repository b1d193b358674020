// Profile cards: the vCard files "profile.vcf" (the user's own) and
// "~user/profile.vcf" (another user's) in the server's file storage, with the
// photo shown on avatars.

import { getZENROClient } from "../core/client";
import { getErrorMessage } from "../core/errors";
import type { ZENROElement } from "../core/xml";
import { serializeXmlNode } from "../mail/api/xmlNode";

export interface Profile {
  emailUserId?: string;
  emailValue?: string;
  displayName?: string;
  /** Base64 JPEG, when the card has a photo. */
  photoBase64?: string;
  /** The card as XML, as it would be written back. */
  rawXml: string;
}

const OWN_PROFILE = "profile.vcf";
// Errors that only mean there is no card to show.
const NO_CARD = /no such|not found|access/i;
const MISSING = /no such|not found/i;
// Names come from other users' roster entries and become a path.
// eslint-disable-next-line no-control-regex
const UNSAFE_USER = /[/\\\u0000-\u001f\u007f]|\.\./;

const sameTag = (el: ZENROElement, tag: string) => el._tagName.toLowerCase() === tag.toLowerCase();

const child = (el: ZENROElement | undefined, tag: string) =>
  el?._children?.find((c) => sameTag(c, tag));

const childText = (el: ZENROElement | undefined, tag: string) => child(el, tag)?._text;

function findCard(data: ZENROElement[]): ZENROElement | null {
  for (const el of data) {
    if (sameTag(el, "vCard")) {
      // A card answered directly carries the request's id, which is no part of it.
      const card = { ...el };
      delete card.id;
      return card;
    }
    const card = sameTag(el, "fileData") ? child(el, "vCard") : undefined;
    if (card) return card;
  }
  return null;
}

function profileOf(card: ZENROElement): Profile {
  const email = child(card, "EMAIL");
  const fileAs = child(card, "X-FILE-AS");
  const fn = child(card, "FN");
  const photo = childText(child(card, "PHOTO"), "BINVAL")?.trim();
  return {
    emailUserId: childText(email, "USERID"),
    emailValue: childText(email, "VALUE"),
    displayName: childText(fileAs, "VALUE") ?? childText(fn, "VALUE") ?? fileAs?._text ?? fn?._text,
    photoBase64: photo || undefined,
    rawXml: serializeXmlNode(card),
  };
}

/** The stored card; null when there is none, and a failure for every other error. */
async function readCard(fileName: string): Promise<ZENROElement | null> {
  try {
    const { data } = await getZENROClient().request("fileRead", { type: "vcard", fileName });
    return findCard(data);
  } catch (err) {
    if (MISSING.test(getErrorMessage(err))) return null;
    throw err;
  }
}

async function readProfile(fileName: string): Promise<Profile | null> {
  try {
    const card = await readCard(fileName);
    return card ? profileOf(card) : null;
  } catch (err) {
    if (!NO_CARD.test(getErrorMessage(err)))
      console.error("[Profile] reading " + fileName + " failed:", err);
    return null;
  }
}

export function readOwnProfile(): Promise<Profile | null> {
  return readProfile(OWN_PROFILE);
}

/** Another user's card; null without a user or for a name that is no plain account name. */
export async function readBuddyProfile(user: string): Promise<Profile | null> {
  if (!user || UNSAFE_USER.test(user)) return null;
  return readProfile("~" + user + "/" + OWN_PROFILE);
}

/**
 * Replaces the photo of the user's own card (an empty value removes it),
 * keeping everything else on the card. A card that cannot be read is not
 * written over.
 */
export async function setOwnPhoto(base64: string): Promise<void> {
  const card = (await readCard(OWN_PROFILE)) ?? { _tagName: "vCard" };
  const children = (card._children ?? []).filter((c) => !sameTag(c, "PHOTO"));
  const photo = base64.replace(/\s+/g, "");
  if (photo)
    children.push({ _tagName: "PHOTO", _children: [{ _tagName: "BINVAL", _text: photo }] });
  const body = serializeXmlNode({ ...card, _children: children });
  await getZENROClient().request("fileWrite", { type: "vcard", fileName: OWN_PROFILE, body });
}
