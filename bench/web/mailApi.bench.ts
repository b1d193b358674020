import { afterAll, bench, describe } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { initZENROClient } from "../../web/src/core/client";
import { elementChildren, elementToObject, parseXml } from "../../web/src/core/xml";
import { getMailboxes } from "../../web/src/mail/api/folderTree";
import { parseEmailSummary } from "../../web/src/mail/api/summary";

console.log = () => {}; // the client's per-request log lines would dominate

const ITEMS = 10000;
const TOP = 200;
const CHILDREN = 9;

/** 10,000 folderBrowse items as the client core hands them on. */
function browseItems() {
  const parts = ["<ZENRO>"];
  for (let i = 0; i < ITEMS; i++) {
    parts.push(
      `<folderReport id="req_1" index="${i}" UID="${i + 1}"><FLAGS>(Seen, -Recent${i % 7 ? "" : ", $HasAttachment"})</FLAGS>` +
        `<E-From realName="Sender ${i}, Team">s${i}@example.test</E-From>` +
        `<E-To>ann@example.test</E-To><E-To realName="Bob">bob@example.test</E-To>` +
        `<Subject>Quarterly report part ${i}</Subject>` +
        `<INTERNALDATE localTime="20260110T1430${String(i % 60).padStart(2, "0")}">Sat, 10 Jan 2026 14:30:00 GMT</INTERNALDATE>` +
        `<SIZE>${2048 + i}</SIZE><Content-Type>multipart/alternative</Content-Type>` +
        `<Message-ID>&lt;m${i}@example.test&gt;</Message-ID></folderReport>`,
    );
  }
  parts.push("</ZENRO>");
  return elementChildren(parseXml(parts.join("")).documentElement).map(elementToObject);
}

// The tree is built from the cached listings, as on every rebuild after the
// first; the listing round trip itself belongs to the server.
const server = await startZenroServer();
const folders = ["INBOX", "Drafts", "Sent Items", "Trash", "Junk"];
for (let t = 0; t < TOP; t++) {
  folders.push(`Project ${t}`);
  for (let c = 0; c < CHILDREN; c++) folders.push(`Project ${t}/Part ${c}`);
}
server.mail.load("ann", { folders: folders.slice(0, 2000) });
localStorage.setItem("norva-offline-prefs-last", "{}");
const client = initZENROClient({ baseUrl: server.url });
await client.login("ann", "ann-pass");
await getMailboxes();
afterAll(async () => {
  client.intentionalLogout = true;
  await client.logout();
  await server.close();
});

const items = browseItems();

describe("server mail operations in Node (jsdom)", () => {
  bench(
    `list summaries of ${ITEMS.toLocaleString("en")} folderBrowse items`,
    () => {
      for (const item of items) parseEmailSummary(item, "INBOX");
    },
    { iterations: 10, warmupIterations: 2 },
  );

  bench(
    "mailbox tree of 2,000 mailboxes",
    async () => {
      await getMailboxes();
    },
    { iterations: 20, warmupIterations: 2 },
  );
});
