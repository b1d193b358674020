// Server mail items for indexing at full size: the same items as
// bench/engine_index_bench.cpp builds natively.
export function serverItem(i) {
  return {
    _tagName: "item",
    UID: String(i),
    _children: [
      { _tagName: "E-From", _text: `Sender${i % 97}@Example.org`, realName: `Sénder ${i % 97}` },
      { _tagName: "E-To", _text: `me${i % 3}@example.org` },
      {
        _tagName: "Subject",
        _text: `Message ${i} über ${i % 10 === 0 ? "Quarterly Report" : "lunch"}`,
      },
      {
        _tagName: "INTERNALDATE",
        localTime: `2024${String((i % 12) + 1).padStart(2, "0")}15T103000`,
      },
      { _tagName: "SIZE", _text: String(1000 + i) },
      { _tagName: "FLAGS", _text: i % 2 ? "(Seen, $Label1)" : "(Flagged)" },
    ],
  };
}

// Items first .. first + count - 1 as one JSON text.
export function serverItemsJson(first, count) {
  return JSON.stringify(Array.from({ length: count }, (_, k) => serverItem(first + k)));
}
