// Stand-in for the S/MIME settings until they land: unlocking is refused and
// certificates are only logged.
export async function unlockSMIME(password: string): Promise<boolean> {
  void password;
  console.warn("[S/MIME] unlocking is not available yet");
  return false;
}

export async function takeCertificate(
  address: string,
  name: string,
  certificate: string,
  contactUid: string,
): Promise<void> {
  void [name, certificate, contactUid];
  console.warn(`[S/MIME] certificate of ${address} not stored: not available yet`);
}
