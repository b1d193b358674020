// The message list's client-side filtering and sorting over 100,000 rows, as
// the list recomputes them on every change of source, filter or sort.
import { bench, describe } from "vitest";
import { builtInLabels } from "../../web/src/mail/labels/labels";
import { visibleRows, type ListRow, type SortState } from "../../web/src/mail/list/rows";

console.log = () => {};

const COUNT = 100_000;
const SENDERS = ["Ada Lovelace", "grace hopper", "Alan Turing", "Édouard Lucas", "Zoe Baker"];

const rows: ListRow[] = Array.from({ length: COUNT }, (_, i) => ({
  uid: String(i + 1),
  folder: i % 4 ? "INBOX" : "Archive/2025",
  from: `${SENDERS[i % SENDERS.length]} ${i % 997} <s${i % 997}@example.test>`,
  to: "ann@example.test",
  cc: "",
  bcc: "",
  subject: `Report ${(i * 7919) % COUNT}`,
  date: new Date(Date.UTC(2020, 0, 1) + ((i * 104729) % COUNT) * 60000),
  size: (i * 31) % 500000,
  flags: i % 5 === 0 ? ["Seen", "$Label2"] : i % 3 ? ["Seen"] : [],
  read: i % 3 !== 0 || i % 5 === 0,
  flagged: i % 10 === 0,
  answered: false,
  forwarded: false,
  hasAttachment: i % 7 === 0,
  attachments: [],
  preview: "",
}));

const NONE = { starred: false, unread: false, labels: false, hasAttachment: false };
const labels = builtInLabels();
const by = (field: SortState["field"], reverse = false): SortState => ({ field, reverse });

describe(`${COUNT.toLocaleString("en")} rows`, () => {
  bench("sort by date", () => void visibleRows(rows, NONE, by("date"), labels));
  bench("sort by date, reversed", () => void visibleRows(rows, NONE, by("date", true), labels));
  bench("sort by sender", () => void visibleRows(rows, NONE, by("from"), labels));
  bench("sort by subject", () => void visibleRows(rows, NONE, by("subject"), labels));
  bench("sort by size", () => void visibleRows(rows, NONE, by("size"), labels));
  bench("sort by folder", () => void visibleRows(rows, NONE, by("folder"), labels));
  bench(
    "unread filter, by date",
    () => void visibleRows(rows, { ...NONE, unread: true }, by("date"), labels),
  );
  bench(
    "labels filter, by date",
    () => void visibleRows(rows, { ...NONE, labels: true }, by("date"), labels),
  );
  bench(
    "all four filters, by sender",
    () =>
      void visibleRows(
        rows,
        { starred: true, unread: true, labels: true, hasAttachment: true },
        by("from"),
        labels,
      ),
  );
});
