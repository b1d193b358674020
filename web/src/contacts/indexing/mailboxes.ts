// The contact mailboxes the index covers and the folder handles it reads
// them through ("local-cidx:<mailbox>").

import { formRequestBody, getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { mailboxListCached } from "../../core/mailboxAdmin";
import { CONTACT_CLASS, mainBook } from "../folderList";

export const HANDLE_PREFIX = "local-cidx:";
export const handleOf = (mailbox: string) => HANDLE_PREFIX + mailbox;

/** The top-level books and the main book's sub-books; the main book alone when none is listed. */
export async function contactMailboxes(): Promise<string[]> {
  const main = mainBook();
  const found = new Set<string>();
  for (const filter of ["%", main + "/%", main + "/%/%"]) {
    const { data } = await mailboxListCached({
      filter,
      pureFolder: "no",
      mailboxClass: CONTACT_CLASS,
    });
    for (const el of data) if (typeof el.mailbox === "string" && el.mailbox) found.add(el.mailbox);
  }
  return found.size ? [...found] : [main];
}

/** Opens the index's handle of a mailbox; false when the mailbox is to be skipped. */
export async function openIndexHandle(mailbox: string): Promise<boolean> {
  try {
    await getZENROClient().request("folderOpen", {
      folder: handleOf(mailbox),
      mailbox,
      mailboxClass: CONTACT_CLASS,
      sortField: "Subject",
      requestBody: formRequestBody({
        xmlList: ["Subject", "E-To"].map((name) => ({ node: "field", body: { text: name } })),
      }),
    });
    return true;
  } catch (err) {
    // A handle this session opened before still serves.
    if (getErrorMessage(err).includes("already")) return true;
    console.warn(`[ContactsIndex] Opening ${mailbox} failed:`, err);
    return false;
  }
}
