// Stand-in until the presence module lands: the profile read the avatar
// cache uses. No profile is known yet, so every user shows an initial.

export interface BuddyProfile {
  /** Base64 JPEG, when the profile has a photo. */
  photoBase64?: string;
}

export async function readBuddyProfile(_id: string): Promise<BuddyProfile> {
  return {};
}
