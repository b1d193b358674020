// Searching the server-built mail index in Node: each field mode over a
// 100,000-row mail.db (users wait for these while typing), and a server
// search accumulating 10,000 hits from 20 result pages.
import { bench, describe } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { initZENROClient } from "../../web/src/core/client";
import * as engine from "../../web/src/core/engine";
import type { ZENROElement } from "../../web/src/core/xml";
import { search } from "../../web/src/mail/localindex/queries";
import { searchState, startSearch } from "../../web/src/mail/search";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import { nodeSqlJs } from "../../web/tests/helpers/sqlJsNode";
import { buildMailIndex, FIELD_QUERIES, INDEX_ROWS } from "./mailIndexWorkload";

console.log = () => {};
const db = buildMailIndex(await nodeSqlJs());

describe(`searchLocal over ${INDEX_ROWS} rows`, () => {
  for (const [mode, query, options] of FIELD_QUERIES) {
    bench(`${mode}: "${query}"`, () => {
      search(db, query, options, {});
    });
  }
});

serveEngineFrom(engineDir);
await engine.initEngine();
const server = await startZenroServer();
server.switches.searchNeverEnds = true;
server.switches.taskEvents = false;
const client = initZENROClient({ baseUrl: server.url });
await client.login("ann", "ann-pass");
const { taskRef } = await startSearch({ filter: "x" });

const PAGES = 20;
const PER_PAGE = 500;
const pages: ZENROElement[] = Array.from({ length: PAGES }, (_, p) => ({
  _tagName: "taskEvent",
  taskRef,
  eventName: "reportSearchResult",
  _text: JSON.stringify({
    data: Array.from({ length: PER_PAGE }, (_, i) => ({
      uid: String(p * PER_PAGE + i + 1),
      mailbox: `Box ${i % 7}`,
      From: `Sender ${i} <s${i}@example.test>`,
      To: "ann@example.test",
      Subject: `Result ${p}-${i}`,
      Date: "2026-01-10T14:30:00Z",
      Size: "2048",
      FLAGS: i % 2 ? "Seen" : "Seen,Flagged,$Label1",
    })),
    bottom: p === PAGES - 1,
  }),
}));

describe("server search results", () => {
  bench(
    `accumulate ${PAGES * PER_PAGE} hits from ${PAGES} pages`,
    () => {
      Object.assign(searchState, {
        results: [],
        receivedFirstResults: false,
        resultsCount: PAGES * PER_PAGE,
        loading: true,
      });
      for (const page of pages) client.dispatchAsync(page);
      if (searchState.results.length !== PAGES * PER_PAGE) throw new Error("hits lost");
    },
    { iterations: 10, teardown: () => undefined },
  );
});
