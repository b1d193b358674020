import { bench, describe } from "vitest";
import {
  clearAutocompleteCache,
  getAutocompleteCache,
  makeEntry,
  searchRecipients,
} from "../../web/src/mail/compose/completion";

// A large user: 5,000 contacts, 500 groups, 50 recent addresses and 200
// directory entries; each keystroke searches them all.
clearAutocompleteCache();
const cache = getAutocompleteCache();
cache.contacts = Array.from({ length: 5000 }, (_, i) =>
  makeEntry("contact", `Person ${i} Surname${i % 97}`, `person${i}@company${i % 40}.test`, {
    uid: String(i),
  }),
);
cache.groups = Array.from({ length: 500 }, (_, i) =>
  makeEntry("group", `Team ${i} ${i % 3 ? "Sales" : "Ops"}`, "", { uid: `g${i}`, isGroup: true }),
);
cache.recentAddresses = Array.from({ length: 50 }, (_, i) =>
  makeEntry("recent", "", `recent${i}@outside${i % 5}.test`, { datasetKey: `k${i}` }),
);
cache.domainDirectory = Array.from({ length: 200 }, (_, i) =>
  makeEntry("domain", `Colleague ${i}`, `colleague${i}@company0.test`),
);
cache.loaded = true;

describe("searchRecipients over 5,750 entries", () => {
  // Typing "person 4": each prefix is one call.
  bench("one letter (fills ten at once)", () => {
    searchRecipients("p");
  });
  bench("a name matching a few (walks every list)", () => {
    searchRecipients("surname96");
  });
  bench("no match (walks every list)", () => {
    searchRecipients("nobody-here");
  });
});
