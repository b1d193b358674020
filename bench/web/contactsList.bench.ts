import { bench, describe } from "vitest";
import { filterAndSort, groupByLetter } from "../../web/src/contacts/listing";
import { newContact } from "../../web/src/contacts/types";

// One keystroke in the contacts search: filter and sort 20,000 contacts by a
// two-letter text, then group the result by letter, as the list shows it.
const FIRST = ["Anna", "Émile", "Jörg", "Lena", "Mia", "Noah", "Olga", "Paul", "Sofia", "Zoe"];
const LAST = [
  "Berg",
  "Çelik",
  "Dahl",
  "Fischer",
  "Jansen",
  "Kowalski",
  "Müller",
  "Novak",
  "Rossi",
  "Weber",
];
const contacts = Array.from({ length: 20000 }, (_, i) => {
  const firstName = FIRST[i % FIRST.length];
  const lastName = `${LAST[(i * 7) % LAST.length]}${i}`;
  return newContact({
    uid: String(i + 1),
    name: `${firstName} ${lastName}`,
    firstName,
    lastName,
    email: `${firstName.toLowerCase()}.${i}@example.test`,
    emails: [`${firstName.toLowerCase()}.${i}@example.test`],
    phones: [`+49 30 ${1000000 + i}`],
    organization: `Company ${i % 300}`,
    favorite: i % 50 === 0,
  });
});

describe("contacts list of 20,000", () => {
  bench("filter 'er' and sort by last name", () => {
    filterAndSort(contacts, "er", "lastName");
  });
  bench("filter 'er', sort and group by letter", () => {
    groupByLetter(filterAndSort(contacts, "er", "lastName"), "lastName");
  });
  bench("no search text: sort all and group", () => {
    groupByLetter(filterAndSort(contacts, "", "lastName"), "lastName");
  });
});
