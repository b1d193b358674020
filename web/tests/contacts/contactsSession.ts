import { createPinia, setActivePinia } from "pinia";
import { contactItem } from "../../../testing/zenro-server/contacts.mjs";
import { invalidateMailboxLayoutCaches } from "../../src/core/mailboxAdmin";
import { signInMail } from "../helpers/mailSession";
import type { ZenroServer } from "../helpers/zenroServer";

export const card = (
  fn: string,
  extra = "",
  email = fn.split(" ")[0].toLowerCase() + "@example.test",
) =>
  `<vCard><FN><VALUE>${fn}</VALUE></FN><EMAIL><WORK/><VALUE>${email}</VALUE></EMAIL>${extra}</vCard>`;

export const group = (fn: string, members: string) =>
  `<vCardGroup><FN><VALUE>${fn}</VALUE></FN>${members}</vCardGroup>`;

/** Ann's contact books: the main one with a sub-book, another book, and dan's shared one. */
export async function signInWithBooks(server: ZenroServer, prefs: Record<string, string> = {}) {
  server.mail.load("ann", {
    folders: [
      "INBOX",
      {
        path: "Contacts",
        class: "IPF.Contact",
        messages: [
          contactItem(card("Zoe Zed", "<ORG><ORGNAME>Acme</ORGNAME></ORG>")),
          contactItem(
            card(
              "Adam Apple",
              "<BDAY>19840229</BDAY><TEL><CELL/><VALUE>+1 555</VALUE></TEL><URL><VALUE>https://adam.test</VALUE></URL>",
            ),
            ["Flagged"],
          ),
          contactItem(
            group("Team", '<MEMBER CN="Zoe Zed"><VALUE>zoe@example.test</VALUE></MEMBER>'),
          ),
        ],
      },
      { path: "Contacts/Family", class: "IPF.Contact" },
      { path: "Contacts/Family/Cousins", class: "IPF.Contact" },
      { path: "Clients", class: "IPF.Contact", messages: [contactItem(card("Carl Client"))] },
      { path: "Work", class: "" },
    ],
    subscriptions: ["~dan@example.test/Team Book"],
  });
  server.mail.load("dan@example.test", {
    folders: [
      {
        path: "Team Book",
        class: "IPF.Contact",
        shared: true,
        messages: [contactItem(card("Dora Dan")), contactItem(card("Dirk Dan"))],
      },
    ],
  });
  invalidateMailboxLayoutCaches();
  const client = await signInMail(server, { prefs });
  setActivePinia(createPinia());
  return client;
}
