// The folder trees' view of a server folder change: whether it worked and,
// when it did not, the server's text for it.
import { getErrorMessage } from "../../core/errors";
import { lastMailboxAdminError } from "../../core/mailboxAdmin";
import { t } from "../../app/i18n";

export async function runFolderChange(
  change: () => Promise<boolean>,
): Promise<{ ok: boolean; error: string }> {
  try {
    if (await change()) return { ok: true, error: "" };
    return { ok: false, error: lastMailboxAdminError() };
  } catch (err) {
    return { ok: false, error: getErrorMessage(err, "") };
  }
}

/** The failure alert: the translated text, and the error text after two line breaks when known. */
export function failureText(key: string, error: string): string {
  return error ? `${t(key)}\n\n${error}` : t(key);
}

export const isInUseError = (error: string): boolean => /in use/i.test(error);
