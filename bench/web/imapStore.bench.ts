// The external accounts' store at scale: mirroring a large mailbox's headers
// into the engine index (first run, and an unchanged second run that must
// write nothing), and handling one "new_mail" event in a 20,000-message
// mailbox (listing, mirror, seen-UID comparison, prefetch and notification).
import { bench, describe, vi } from "vitest";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";
import { installFakeCacheFiles } from "../../web/tests/helpers/fakeCacheFiles";
import * as engine from "../../web/src/core/engine";
import { setCacheUsername } from "../../web/src/mail/cache/cacheUser";
import * as desktop from "../../web/src/mail/cache/desktopCache";
import type { MessageSummary } from "../../web/src/mail/imap";
import { mirrorHeaders } from "../../web/src/mail/imap/headerMirror";
import { createLiveEvents } from "../../web/src/mail/imap/liveEvents";
import { createSeenUidBaseline } from "../../web/src/mail/imap/seenUids";
import { toEmail } from "../../web/src/mail/imap/toEmail";

console.log = () => {};
serveEngineFrom(engineDir);
await engine.initEngine();

const summary = (uid: number, mailbox: string): MessageSummary => ({
  uid: String(uid),
  mailbox,
  subject: `Quarterly report ${uid} for the planning group`,
  from: [{ name: `Sender ${uid % 300}`, email: `sender${uid % 300}@example.test` }],
  to: [{ name: "Ann", email: "ann@example.test" }],
  cc: [],
  date: new Date(Date.UTC(2024, 0, 1) + uid * 60000).toISOString(),
  flags: uid % 3 ? ["Seen"] : [],
  size: 2000 + uid,
  has_attachments: uid % 7 === 0,
  preview: "The figures for the quarter are attached.",
});

const files = installFakeCacheFiles();
setCacheUsername("ann");
await desktop.initDesktopCache("ann");

const engineStores = vi.spyOn(
  engine.getWasm() as Record<string, () => unknown>,
  "cacheIndexAndStore",
);

const BIG = 50_000;
const bigKey = "__imap__/a1/Archive";
const bigRows = Array.from({ length: BIG }, (_, i) => toEmail(summary(i + 1, "Archive"), bigKey));

describe(`header mirror, ${BIG} messages`, () => {
  bench(
    "first mirror into an empty folder",
    async () => {
      engine.cacheClearFolder(bigKey);
      await mirrorHeaders(bigKey, bigRows);
    },
    { iterations: 3, warmupIterations: 0 },
  );

  bench(
    "second mirror, nothing changed",
    async () => {
      engineStores.mockClear();
      const written = await mirrorHeaders(bigKey, bigRows);
      const calls = engineStores.mock.calls.length;
      if (written !== 0 || calls !== 0)
        throw new Error(`unchanged mirror wrote ${written} rows in ${calls} engine calls`);
    },
    { iterations: 5, warmupIterations: 1 },
  );
});

const INBOX = 20_000;
const inbox: MessageSummary[] = Array.from({ length: INBOX }, (_, i) =>
  summary(INBOX - i, "INBOX"),
);
let next = INBOX + 1;
files.answer("imap_list_messages", () => inbox);
files.answer("offline_body_missing_uids", (a) => a.candidateUids);
files.answer("write_cache_file", () => true);
const seen = createSeenUidBaseline();
const live = createLiveEvents({
  seen,
  account: () => ({ id: "a1", name: "Work", email: "w@example.test" }) as never,
  tree: async () => [],
  isOpen: () => false,
  isOpenAccount: () => false,
  refreshMailbox: async () => {},
});
const event = JSON.stringify({ type: "new_mail", account_id: "a1", mailbox: "INBOX", count: 1 });
await live.handle(event); // the baseline and the first mirror

describe(`one new_mail event, ${INBOX}-message INBOX`, () => {
  bench(
    "list, mirror, compare with the baseline, prefetch and announce one message",
    async () => {
      inbox.unshift(summary(next++, "INBOX"));
      await live.handle(event);
    },
    { iterations: 10, warmupIterations: 1 },
  );
});
