import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getEmail, NOT_CACHED_TEXT } from "../../../src/mail/api/getEmail";
import {
  buildCandidateUrls,
  buildRawEmlUrl,
  fetchAndParseRawMime,
} from "../../../src/mail/api/rawMime";
import {
  cacheDesktopEmails,
  closeDesktopCache,
  initDesktopCache,
} from "../../../src/mail/cache/desktopCache";
import { setCacheUsername, clearCacheEncryption } from "../../../src/mail/cache/cacheUser";
import { offlineMode } from "../../../src/offline/gate";
import { useEngine } from "../../helpers/engineFiles";
import { installFakeCacheFiles } from "../../helpers/fakeCacheFiles";
import { sentItems, sentOps, signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const READ_FIXTURES = [
  "newsletter.eml",
  "forwarded.eml",
  "inline-images.eml",
  "invite-request.eml",
  "invite-reply.eml",
  "invite-cancel.eml",
  "signed.eml",
  "encrypted.eml",
  "share.eml",
];
/** The UID of a fixture message in INBOX. */
const uidOf = (eml: string) => String(READ_FIXTURES.indexOf(eml) + 1);

type Row = { html: string | null; text: string | null; headers_json: string | null };
let shell: ReturnType<typeof installFakeCacheFiles>;
let bodies: Map<string, Row>;
/** What the stand-in native parser answers for a URL the server serves. */
let rawParse: (url: string) => unknown;

beforeEach(() => {
  server().mail.load("ann", {
    folders: [{ path: "INBOX", messages: READ_FIXTURES.map((eml) => ({ eml })) }],
  });
  shell = installFakeCacheFiles();
  bodies = new Map();
  shell.answer(
    "offline_body_get",
    (a) => bodies.get(`${String(a.folder)}:${String(a.uid)}`) ?? null,
  );
  shell.answer("offline_body_put", (a) => {
    expect(a.accountId).toBe("__ovk__");
    bodies.set(`${String(a.folder)}:${String(a.uid)}`, {
      html: a.html as string | null,
      text: a.text as string | null,
      headers_json: a.headersJson as string | null,
    });
    return null;
  });
  rawParse = () => ({ htmlBody: "<p>raw</p>", textBody: "raw", attachments: [], headers: {} });
  // The native command against the test server: its HTTP result, a stand-in parse.
  shell.answer("ovk_fetch_and_parse_rfc822", async (a) => {
    const response = await fetch(String(a.url));
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return rawParse(String(a.url));
  });
  offlineMode.value = false;
});

afterEach(() => {
  offlineMode.value = false;
  shell.remove();
});

const rawCalls = () =>
  shell.calls
    .filter((c) => c.command === "ovk_fetch_and_parse_rfc822")
    .map((c) => String(c.args.url));
const stored = (uid: string) => {
  const row = bodies.get(`INBOX:${uid}`);
  return (
    row && { ...row, headers: JSON.parse(row.headers_json ?? "null") as Record<string, unknown> }
  );
};
const storeRow = (uid: string, partIds: string[], extra: Record<string, unknown> = {}) =>
  bodies.set(`INBOX:${uid}`, {
    html: "<p>stored</p>",
    text: null,
    headers_json: JSON.stringify({
      v: 2,
      attachments: partIds.map((partId) => ({ partId, filename: "f", type: "image/png", size: 1 })),
      ...extra,
    }),
  });
/** Lets background writes land. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe("the offline store first", () => {
  it.each([
    ["server part ids", ["01", "02-01"], {}, true],
    ["part ids of the native parser", ["1", "2"], {}, false],
    ["a share message without its request", ["01"], { type: "application/norva+xml" }, false],
    [
      "a share message with its request",
      ["01"],
      { type: "application/velmora+xml", sync: true },
      true,
    ],
  ])("%s", async (_, partIds, { type, sync }: { type?: string; sync?: boolean }, hit) => {
    await signInMail(server());
    storeRow(uidOf("share.eml"), partIds, {
      ...(type ? { attachments: [{ partId: "01", filename: "s", type, size: 1 }] } : {}),
      ...(sync ? { syncRequest: { title: "t", request: "r", params: "p" } } : {}),
      messageId: "<kept@example.test>",
    });
    const email = await getEmail("INBOX", uidOf("share.eml"));
    if (hit) {
      expect(email).toMatchObject({
        htmlBody: "<p>stored</p>",
        textBody: "",
        messageId: "<kept@example.test>",
      });
      expect(email.uid).toBeUndefined();
      expect(rawCalls()).toEqual([]);
      expect(sentOps(server())).toEqual([]);
    } else {
      expect(email.htmlBody).toBe("<p>raw</p>");
      await settle();
      expect(stored(uidOf("share.eml"))?.html).toBe("<p>raw</p>");
    }
  });

  it("takes an unreadable row or a failing store for a miss", async () => {
    await signInMail(server());
    bodies.set("INBOX:1", { html: "<p>x</p>", text: null, headers_json: "{not json" });
    expect((await getEmail("INBOX", "1")).htmlBody).toBe("<p>raw</p>");
    shell.fail("offline_body_get", "database disk image is malformed");
    expect((await getEmail("INBOX", "2")).htmlBody).toBe("<p>raw</p>");
    expect(console.warn).toHaveBeenCalledWith(
      "[getEmail] offline store read failed for INBOX:2:",
      "database disk image is malformed",
    );
  });
});

describe("offline mode", () => {
  it("answers the placeholder without asking the server", async () => {
    await signInMail(server());
    offlineMode.value = true;
    expect(await getEmail("INBOX", "1")).toEqual({
      htmlBody: "",
      textBody: NOT_CACHED_TEXT,
      attachments: [],
    });
    expect(server().requests).toEqual([]);
    expect(rawCalls()).toEqual([]);
  });

  it("looks in the engine cache, whose summaries keep no body, and answers the placeholder", async () => {
    setCacheUsername("ann");
    expect(await initDesktopCache("ann")).toBe(true);
    cacheDesktopEmails("INBOX", [
      { uid: "7", subject: "s", date: "2024-01-03T00:00:00Z", flags: [], textBody: "not kept" },
    ]);
    offlineMode.value = true;
    expect((await getEmail("INBOX", "7")).textBody).toBe(NOT_CACHED_TEXT);
    expect(rawCalls()).toEqual([]);
    await closeDesktopCache();
    clearCacheEncryption();
  });
});

describe("the raw message", () => {
  it("is used, stored and learnt per session: the winning form only, all three after a new login", async () => {
    const client = await signInMail(server());
    server().switches.failRawUrls = ["handle-P.txt"];
    rawParse = () => ({
      htmlBody: "<p>raw</p>",
      textBody: "",
      attachments: [],
      headers: { subject: "January news" },
      messageId: "<news-1@example.test>",
    });
    const email = await getEmail("INBOX", "1");
    expect(email).toEqual({
      htmlBody: "<p>raw</p>",
      textBody: "",
      attachments: [],
      headers: { subject: "January news" },
      messageId: "<news-1@example.test>",
    });
    const session = client.getSessionId();
    const base = `${server().url}/Session/${session}/MIME`;
    expect(rawCalls()).toEqual([`${base}/INBOX-MM-1/1-P.txt`, `${base}/INBOX/1-P.txt`]);
    expect(sentOps(server())).toEqual([]);
    await settle();
    expect(stored("1")).toMatchObject({ html: "<p>raw</p>", text: null });
    expect(stored("1")?.headers).toEqual({
      v: 2,
      attachments: [],
      headers: { subject: "January news" },
      messageId: "<news-1@example.test>",
    });

    await getEmail("INBOX", "2");
    expect(rawCalls().slice(2)).toEqual([`${base}/INBOX/2-P.txt`]);

    // The remembered form failing is the caller's: the read goes on to folderRead.
    server().switches.failRawUrls = ["P.txt"];
    expect((await getEmail("INBOX", "3")).subject).toBe("New logo");
    expect(rawCalls().slice(3)).toEqual([`${base}/INBOX/3-P.txt`]);

    await signInMail(server());
    shell.calls.length = 0;
    server().switches.failRawUrls = ["handle-P.txt", "P.txt"];
    await getEmail("INBOX", "4");
    expect(rawCalls().map((url) => url.slice(url.lastIndexOf("/") + 1))).toEqual([
      "4-P.txt",
      "4-P.txt",
      "4-B",
    ]);
  });

  it("builds the URL forms from the session, the folder percent-encoded", async () => {
    expect(buildCandidateUrls("INBOX", "1")).toEqual([]);
    expect(buildRawEmlUrl("INBOX", "1")).toBeUndefined();
    await expect(fetchAndParseRawMime("INBOX", "1")).rejects.toThrow("session not ready");

    server().mail.createFolder("ann", {
      path: "Work/Reports",
      messages: [{ eml: "newsletter.eml" }],
    });
    const client = await signInMail(server());
    const session = client.getSessionId();
    const base = `${server().url}/Session/${session}/MIME/Work%2FReports`;
    expect(buildCandidateUrls("Work/Reports", "1")).toEqual([
      `${base}-MM-1/1-P.txt`,
      `${base}/1-P.txt`,
      `${base}/1-B`,
    ]);
    expect(buildRawEmlUrl("Work/Reports", "1")).toBe(`${base}-MM-1/1-P.txt`);
    expect((await getEmail("Work/Reports", "1")).htmlBody).toBe("<p>raw</p>");
    expect(rawCalls()).toEqual([`${base}-MM-1/1-P.txt`]);
  });

  it.each([
    ["HTML with cid: images", { htmlBody: '<img src="CID:logo">', attachments: [] }],
    ["a signature to verify", { textBody: "t", smime: { signed: true, needsVerification: true } }],
    ["part ids of the native parser", { textBody: "t", attachments: [{ partId: "2" }] }],
    ["no body", { htmlBody: "", textBody: "" }],
  ])("with %s falls through to folderRead", async (_, parsed) => {
    await signInMail(server());
    rawParse = () => parsed;
    const email = await getEmail("INBOX", uidOf("inline-images.eml"));
    expect(email.attachments.map((a) => a.partId)).toEqual(["02", "03"]);
    expect(sentOps(server())).toEqual(["folderOpen", "folderRead"]);
  });

  it("logs every form's failure with the session id masked", async () => {
    const client = await signInMail(server());
    server().switches.failRawUrls = ["handle-P.txt", "P.txt", "B"];
    expect((await getEmail("INBOX", "1")).subject).toBe("January news");
    const session = client.getSessionId();
    const lines = vi.mocked(console.warn).mock.calls.map((args) => args.join(" "));
    expect(lines).toContain(
      "[getEmail] raw message of INBOX:1 not used: all patterns failed: [0] HTTP 404 | " +
        `[1] HTTP 404 | [2] HTTP 404 url0=${server().url}/Session/***/MIME/INBOX-MM-1/1-P.txt`,
    );
    expect(lines.join("\n")).not.toContain(session);
  });
});

describe("folderRead", () => {
  it("reads the message, stores it and fails only with the server's text", async () => {
    await signInMail(server());
    shell.fail("ovk_fetch_and_parse_rfc822", "HTTP 404");
    const email = await getEmail("INBOX", uidOf("newsletter.eml"));
    expect(email).toMatchObject({
      uid: "1",
      folder: "INBOX",
      from: "News Desk <news@example.test>",
      subject: "January news",
      htmlBody:
        "<h1>Édition de janvier</h1><p>Voilà les nouvelles du mois, avec beaucoup plus de texte.</p>",
      textBody: "January news in plain text.",
      messageId: "<news-1@example.test>",
    });
    const [read] = sentItems(server(), "folderRead");
    expect(read.attrs).toMatchObject({
      folder: "INBOX-MM-1",
      UID: "1",
      totalSizeLimit: "10000000",
    });
    await settle();
    expect(stored("1")?.headers).toEqual({
      v: 2,
      attachments: [],
      messageId: "<news-1@example.test>",
      headers: email.headers,
    });

    server().switches.opErrorText = { folderRead: "message not found" };
    await expect(getEmail("INBOX", "2")).rejects.toThrow("message not found");
    expect(console.error).toHaveBeenCalledWith(
      "[getEmail] Error fetching INBOX:2:",
      expect.any(Error),
    );
  });

  it("re-reads the certificate of a signed message", async () => {
    await signInMail(server());
    shell.fail("ovk_fetch_and_parse_rfc822", "HTTP 404");
    const email = await getEmail("INBOX", uidOf("signed.eml"));
    expect(email.smime).toMatchObject({
      signed: true,
      encrypted: false,
      digestAlgorithm: "sha-256",
      signerEmail: "dan@example.test",
      signerName: "Dan Planner",
    });
    expect(email.smime?.x509Base64).toMatch(/^MII/);
    expect(email.attachments).toEqual([]);
    const reads = sentItems(server(), "folderRead").map((i) => i.attrs);
    expect(reads[1]).toMatchObject({ x509: "base64", totalSizeLimit: "100000" });
  });

  it("stores nothing when offline mode began during the read", async () => {
    await signInMail(server());
    shell.fail("ovk_fetch_and_parse_rfc822", "HTTP 404");
    server().handlers.folderRead = ({ id }) => {
      offlineMode.value = true;
      return `<folderMessage id="${id}"><EMail><MIME type="text" subtype="plain">late</MIME></EMail></folderMessage>`;
    };
    expect((await getEmail("INBOX", "1")).textBody).toBe("late");
    await settle();
    expect(stored("1")).toBeUndefined();
  });

  it("neither waits for nor fails on the write-back", async () => {
    await signInMail(server());
    shell.fail("ovk_fetch_and_parse_rfc822", "HTTP 404");
    shell.fail("offline_body_put", "disk full");
    expect((await getEmail("INBOX", "1")).subject).toBe("January news");
    await settle();
  });

  it("falls back to the raw message's first HTML part, decoded, when the read has no bodies", async () => {
    await signInMail(server());
    shell.fail("ovk_fetch_and_parse_rfc822", "HTTP 404");
    server().switches.folderReadWithoutBodies = true;
    const email = await getEmail("INBOX", uidOf("newsletter.eml"));
    expect(email).toMatchObject({ htmlBody: "<p>Grüße aus Köln = news</p>", textBody: "" });
    await settle();
    expect(stored("1")?.html).toBe("<p>Grüße aus Köln = news</p>");

    server().switches.failRawUrls = ["raw.eml"];
    expect(await getEmail("INBOX", uidOf("share.eml"))).toMatchObject({
      htmlBody: "",
      textBody: "",
    });
  });
});
