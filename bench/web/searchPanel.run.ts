// The search panel's attachment road with 20,000 text hits: the whole road's
// time and the longest stretch the page's thread was held between yields.
// The hits come from a stand-in shell; the rows and joins are the panel's own.
import { expect, it } from "vitest";
import { attachmentTextSearch } from "../../web/src/mail/search/localRoads";
import { installFakeShell } from "../../web/tests/helpers/fakeShell";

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
