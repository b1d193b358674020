// Stand-in for the document-editor bridge until it lands: the sign-in hands
// it the credentials, the sign-out unregisters its token.

export interface WopiRegistration {
  bridgeUrl: string;
  token: string;
}

export function setWopiCredentials(user: string, password: string): void {
  void user;
  void password;
}

/** The bridge URL and registration token, when registered. */
export function wopiRegistration(): WopiRegistration | null {
  return null;
}

/** Forgets the token, its companion fields and the credentials. */
export function clearWopiRegistration(): void {}
