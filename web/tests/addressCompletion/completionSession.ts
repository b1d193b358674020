import { contactItem } from "../../../testing/zenro-server/contacts.mjs";
import { clearAutocompleteCache } from "../../src/mail/compose/completion";
import { signInMail } from "../helpers/mailSession";
import type { ZenroServer } from "../helpers/zenroServer";
import { card, group } from "../contacts/contactsSession";

export { card, group };

interface Options {
  cards?: string[];
  /** Dataset key -> [address, name]. */
  recent?: Record<string, [string, string]>;
  prefs?: Record<string, string>;
}

/** Ann's contacts folder with the given cards, her recent addresses, signed in. */
export async function signInWithContacts(
  server: ZenroServer,
  {
    cards = [
      card("Ann Example", "", "ann@example.test"),
      card("Carl Client", "", "carl@client.test"),
      group("Team", '<MEMBER CN="Zoe Zed"><VALUE>zoe@example.test</VALUE></MEMBER>'),
    ],
    recent = { r1: ["rita@recent.test", "Rita"], r2: ["ANN@example.test", ""] },
    prefs = {},
  }: Options = {},
) {
  server.mail.load("ann", {
    folders: [
      "INBOX",
      { path: "Contacts", class: "IPF.Contact", messages: cards.map((c) => contactItem(c)) },
    ],
  });
  server.datasets.reset();
  const set = server.datasets.dataset("ann", "RecentAddresses");
  for (const [key, [email, name]] of Object.entries(recent)) {
    set.set(key, { "addressbook.Email": email, "addressbook.CommonName": name });
  }
  clearAutocompleteCache();
  return signInMail(server, { prefs });
}
