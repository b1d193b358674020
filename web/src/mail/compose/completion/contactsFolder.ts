// The user's contacts folder under a handle of the completion's own, so that
// closing it never closes the handle the contacts view holds.
import { formRequestBody, getZENROClient } from "../../../core/client";
import { getErrorMessage } from "../../../core/errors";
import { getStringPref } from "../../../core/prefs";

export const CONTACT_CLASS = "IPF.Contact";

export const contactsBox = (): string => getStringPref("ContactsBox") || "Contacts";

const isAlreadyOpened = (err: unknown) => /already (been )?opened/.test(getErrorMessage(err, ""));

/** The parameters of opening `mailbox` under `handle`, with the listed fields if any. */
export function openParams(handle: string, mailbox: string, fields: string[] = []) {
  return {
    folder: handle,
    mailbox,
    mailboxClass: CONTACT_CLASS,
    sortField: "Subject",
    requestBody: fields.length
      ? formRequestBody({
          xmlList: fields.map((name) => ({ node: "field", body: { text: name } })),
        })
      : undefined,
  };
}

/**
 * Runs `work` with the contacts folder open under the handle made of its
 * name and `suffix`; the handle is closed afterwards, errors ignored.
 */
export async function withContactsFolder<T>(
  suffix: string,
  work: (handle: string) => Promise<T>,
  fields: string[] = [],
): Promise<T> {
  const client = getZENROClient();
  const mailbox = contactsBox();
  const handle = client.createFolderHandle(mailbox + suffix);
  try {
    await client.request("folderOpen", openParams(handle, mailbox, fields)).catch((err) => {
      if (!isAlreadyOpened(err)) throw err;
    });
    return await work(handle);
  } finally {
    await client.request("folderClose", { folder: handle }).catch(() => undefined);
  }
}
