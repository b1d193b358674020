// The search panel's local roads: the attachment road with 20,000 text hits
// (the whole road's time and the longest stretch the page's thread was held
// between yields), and the cache road over 100,000 entries of the real engine
// index plus 500 body hits. The hits come from a stand-in shell; the rows and
// joins are the panel's own.
import { expect, it } from "vitest";
import { cacheInit } from "../../web/src/core/engine";
import { setCacheUsername } from "../../web/src/mail/cache/cacheUser";
import { indexEmails } from "../../web/src/mail/cache/engineIndex";
import { attachmentTextSearch, tryLocalIndexSearch } from "../../web/src/mail/search/localRoads";
import { useEngine } from "../../web/tests/helpers/engineFiles";
import { installFakeShell } from "../../web/tests/helpers/fakeShell";
import { freshIndexedDB } from "../../web/tests/helpers/fakeIndexedDB";

useEngine();

const HITS = 20_000;

function hits() {
  return Array.from({ length: HITS }, (_, i) => ({
    folder: i % 2 ? "INBOX" : "Archive",
    uid: String(i),
    filename: `report-${i}.pdf`,
    headers_json: JSON.stringify({
      headers: {
        Subject: `Report ${i}`,
        From: "Ann <ann@example.com>",
        Date: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
      },
      attachments: [{ partId: "2", filename: `report-${i}.pdf`, size: 1000 }],
    }),
  }));
}

it("reports the attachment road over 20,000 hits", async () => {
  const shell = installFakeShell();
  const answer = hits();
  shell.answer("offline_attachment_text_search_full", () => answer);
  // A ticker that runs whenever the road lets the thread go.
  let last = performance.now();
  let longest = 0;
  let running = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  const start = performance.now();
  const { rows } = await attachmentTextSearch("report", ["INBOX", "Archive"], {});
  const total = performance.now() - start;
  running = false;
  expect(rows).toHaveLength(HITS);
  console.info(
    `attachment road, ${HITS} hits: ${total.toFixed(0)} ms; longest block ${longest.toFixed(1)} ms`,
  );
}, 60000);

it("reports the cache road over 100,000 index entries plus 500 body hits", async () => {
  const ENTRIES = 100_000;
  const BODY_HITS = 500;
  const day = Date.UTC(2026, 0, 1);
  freshIndexedDB();
  cacheInit("bench");
  setCacheUsername("bench");
  for (const folder of ["INBOX", "Archive"]) {
    const entries = Array.from({ length: ENTRIES / 2 }, (_, i) => ({
      uid: String(i),
      date: new Date(day + i * 60_000),
      subject: i % 50 === 0 ? `Quarterly report ${i}` : `Message ${i}`,
      from: "Ann <ann@example.com>",
      flags: ["Seen"],
    }));
    indexEmails(folder, entries);
  }
  const shell = installFakeShell();
  shell.answer("offline_body_search", () =>
    Array.from({ length: BODY_HITS }, (_, i) => ({
      folder: "INBOX",
      uid: String(ENTRIES + i),
      headers_json: JSON.stringify({
        headers: {
          Subject: `Body hit ${i}`,
          From: "Bob <bob@example.com>",
          Date: "20260301T090000Z",
        },
      }),
    })),
  );
  shell.answer("offline_body_search_count", () => BODY_HITS);
  const times: number[] = [];
  let rows: unknown[] | null = null;
  for (let run = 0; run < 5; run++) {
    const start = performance.now();
    rows = await tryLocalIndexSearch(
      { query: "report", sortField: "date", sortOrder: "desc" },
      [],
      true,
    );
    times.push(performance.now() - start);
  }
  expect(rows!.length).toBeGreaterThan(BODY_HITS);
  times.sort((a, b) => a - b);
  console.info(
    `cache road, ${ENTRIES} entries + ${BODY_HITS} body hits (${rows!.length} rows): median ${times[2].toFixed(0)} ms, best ${times[0].toFixed(0)} ms`,
  );
}, 300000);
