// How a browser tab signs in again after a reload whose session cannot be
// resumed: through the browser's own password manager (the Credential
// Management API), never web storage. Where the browser has no such manager
// or the user keeps nothing there, the tab shows the sign-in form.

interface PasswordCredentialInit {
  id: string;
  password: string;
}

type PasswordCredentialConstructor = new (init: PasswordCredentialInit) => Credential;

interface StoredPassword extends Credential {
  password?: string;
}

function passwordCredentialType(): PasswordCredentialConstructor | null {
  if (typeof window === "undefined" || typeof navigator === "undefined") return null;
  if (!navigator.credentials) return null;
  const type = (window as { PasswordCredential?: PasswordCredentialConstructor })
    .PasswordCredential;
  return type ?? null;
}

/** Offers a tab's successful sign-in to the browser's password manager. */
export async function rememberTabCredentials(user: string, password: string): Promise<void> {
  const PasswordCredential = passwordCredentialType();
  if (!PasswordCredential) return;
  try {
    await navigator.credentials.store(new PasswordCredential({ id: user, password }));
  } catch {
    // the user or the browser declined: the form is the way back
  }
}

/** The tab's sign-in as the browser keeps it, without asking the user. */
export async function recallTabCredentials(): Promise<{ user: string; password: string } | null> {
  if (!passwordCredentialType()) return null;
  try {
    const options = { password: true, mediation: "silent" } as CredentialRequestOptions;
    const found: StoredPassword | null = await navigator.credentials.get(options);
    if (found?.type === "password" && found.id && found.password) {
      return { user: found.id, password: found.password };
    }
  } catch {
    // nothing the browser will hand over silently
  }
  return null;
}
