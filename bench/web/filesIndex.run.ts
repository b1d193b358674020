// The files index in Node (sql.js as the page runs it, IndexedDB in memory):
// applying a helper answer of 50,000 added rows, the export of the whole
// database and its store included, with the process's peak memory growth;
// and searches over 100,000 rows.
import { expect, it } from "vitest";
import {
  applyIndexData,
  closeFilesIndex,
  filesIndexRowCount,
  searchFiles,
} from "../../web/src/files/filesIndex";
import { freshIndexedDB } from "../../web/tests/helpers/fakeIndexedDB";
import { provideSqlJsToPage } from "../../web/tests/helpers/sqlJsNode";

console.log = console.info = () => {};
freshIndexedDB();
provideSqlJsToPage();

const EXTENSIONS = ["pdf", "docx", "txt", "png", "xlsx"];
const WORDS = ["report", "invoice", "plan", "minutes", "budget", "draft", "photo", "contract"];

function rows(count: number) {
  return Array.from({ length: count }, (_, i) => {
    const dir = `projects/p${i % 500}`;
    const name = `${WORDS[i % WORDS.length]}-${2000 + (i % 30)}-${i}.${EXTENSIONS[i % 5]}`;
    return {
      path: `${dir}/${name}`,
      name,
      extension: EXTENSIONS[i % 5],
      is_directory: 0,
      size: 1000 + i,
      date_modified: "20260101T120000",
      date_created: "20260101T120000",
      acl: i % 50 === 0 ? '[{"identity":"bob@example.test","rights":"lr"}]' : "[]",
      access_key: i % 97 === 0 ? `key${i}` : "",
      content_keywords: `${WORDS[(i * 7) % WORDS.length]} quarterly figures`,
      parent_path: dir,
      locks: "[]",
    };
  });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
const line = (name: string, values: number[], unit = "ms") =>
  process.stdout.write(
    `${name}: median ${median(values).toFixed(1)} ${unit} ` +
      `(min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})\n`,
  );

it("applies 50,000 added rows and searches 100,000", async () => {
  const added = rows(50_000);
  const times: number[] = [];
  const peakGrowth: number[] = [];
  for (let round = 0; round < 4; round++) {
    closeFilesIndex();
    const before = process.resourceUsage().maxRSS;
    const start = performance.now();
    await applyIndexData({ added, deleted: [] });
    times.push(performance.now() - start);
    peakGrowth.push((process.resourceUsage().maxRSS - before) / 1024);
    expect(filesIndexRowCount.value).toBe(50_000);
  }
  line("applyIndexData of 50,000 rows (export and IndexedDB store included)", times.slice(1));
  line("peak resident memory growth of the process", peakGrowth, "MB");

  closeFilesIndex();
  await applyIndexData({ added: rows(100_000), deleted: [] });
  const queries = ["report", 'budget AND "2015"', "contract 2029", "quarterly", "nothing-like-it"];
  for (const query of queries) {
    searchFiles(query);
    const perQuery: number[] = [];
    for (let round = 0; round < 10; round++) {
      const start = performance.now();
      searchFiles(query);
      perQuery.push(performance.now() - start);
    }
    line(`searchFiles("${query}") over 100,000 rows, ${searchFiles(query).length} hits`, perQuery);
  }
}, 600_000);
