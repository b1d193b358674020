// The composer registry and the compose store: entries for new mail, drafts,
// replies, replies to all and forwards, with the real engine splitting
// address lists.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import {
  flattenTranslations,
  loadAllTranslations,
  loadTranslations,
  setLocale,
  translationTables,
} from "../../../src/app/i18n";
import { runCleanups } from "../../../src/core/cleanup";
import { initZENROClient } from "../../../src/core/client";
import { clearPrefsCache } from "../../../src/core/prefs";
import {
  closeComposer,
  composers,
  createReplyComposer,
  getComposer,
  restoreComposer,
  setComposerClock,
} from "../../../src/mail/compose/registry";
import { isOwnAddress, type SourceMessage } from "../../../src/mail/compose/replyForward";
import { useComposeStore } from "../../../src/mail/compose/store";
import { useEngine } from "../../helpers/engineFiles";

useEngine();

const NOW = 1_765_000_000_000;
const MIME = "http://mail.test/Session/S9/MIME";

function signIn(accountName: string): void {
  const client = initZENROClient({ baseUrl: "http://mail.test" });
  client.session = {
    urlID: "S9",
    userName: "ann",
    x2authRequired: false,
    changePasswordRequired: false,
  };
  clearPrefsCache();
  localStorage.clear();
  localStorage.setItem("norva-offline-prefs-last", JSON.stringify({ AccountName: accountName }));
}

const message = (fields: Partial<SourceMessage> = {}): SourceMessage => ({
  uid: "42",
  folder: "INBOX",
  from: "Bob <bob@example.com>",
  to: "an@example.com",
  subject: "Plans",
  date: new Date("2026-03-04T05:06:07Z"),
  htmlBody: "<p>Hi</p>",
  textBody: "Hi",
  messageId: "<m1@example.com>",
  references: "<m0@example.com>",
  attachments: [],
  ...fields,
});

let store: ReturnType<typeof useComposeStore>;

beforeAll(() => loadAllTranslations());

beforeEach(() => {
  setLocale("en");
  signIn("an@example.com");
  setActivePinia(createPinia());
  store = useComposeStore();
  store.$reset();
  setComposerClock(() => NOW);
});

describe("new messages and drafts", () => {
  it("splits the address texts, titles drafts by their UID and keeps the draft's attachments", () => {
    const attachment = {
      name: "a.pdf",
      size: 3,
      type: "application/pdf",
      partId: "2",
      mailbox: "Drafts",
      uid: "7",
    };
    store.openComposer({
      to: '"Doe, Jane" <jane@x.test>, bob@x.test',
      subject: "S",
      body: "<p>B</p>",
    });
    store.openComposer({
      cc: "c@x.test",
      draftUID: "7",
      draftMailbox: "Drafts",
      draftAttachments: [attachment],
    });
    const [fresh, draft] = store.all;
    expect(fresh.title).toBe("compose.newMessage");
    expect(fresh.draft).toMatchObject({
      to: ['"Doe, Jane" <jane@x.test>', "bob@x.test"],
      cc: [],
      bcc: [],
      subject: "S",
      body: "<p>B</p>",
    });
    expect(draft.title).toBe("viewer.editDraft");
    expect(draft.draft).toMatchObject({
      to: [],
      cc: ["c@x.test"],
      draftUID: "7",
      draftMailbox: "Drafts",
    });
    expect(draft.attachments).toEqual([attachment]);
    expect(draft.pendingAttachments).toEqual([]);
  });

  it("numbers entries from 1 with the clock's time, and starts again after a reset", () => {
    let now = NOW;
    setComposerClock(() => now++);
    store.openComposer();
    store.openComposer();
    expect(store.all.map((c) => c.id)).toEqual([`composer-1-${NOW}`, `composer-2-${NOW + 1}`]);
    store.$reset();
    expect(store.all).toEqual([]);
    store.openComposer();
    expect(store.all[0].id).toBe(`composer-1-${NOW + 2}`);
  });

  it("is emptied and renumbered by the sign-out clean-up", async () => {
    store.openComposer();
    store.openComposer();
    await runCleanups();
    expect(store.all).toEqual([]);
    store.openComposer();
    expect(store.all[0].id).toBe(`composer-1-${NOW}`);
  });
});

describe("window state", () => {
  it("keeps draft fields and attachments while minimised, and restores through the registry", () => {
    store.openComposer({ to: "a@x.test" });
    const [entry] = store.all;
    entry.attachments.push({ name: "n.txt", size: 1, type: "text/plain", data_base64: "YQ==" });
    store.updateDraft(entry.id, { subject: "Kept", body: "<p>typed</p>" });
    store.minimize(entry.id);
    expect(store.visible).toEqual([]);
    expect(store.minimized.map((c) => c.id)).toEqual([entry.id]);
    restoreComposer(entry.id);
    const back = getComposer(entry.id)!;
    expect(back.isMinimized).toBe(false);
    expect(back.draft).toMatchObject({ to: ["a@x.test"], subject: "Kept", body: "<p>typed</p>" });
    expect(back.attachments.map((a) => a.name)).toEqual(["n.txt"]);
  });

  it("toggles full screen per entry", () => {
    store.openComposer();
    store.openComposer();
    store.toggleComposerFullScreen(store.all[1].id);
    expect(store.all.map((c) => c.isFullScreen)).toEqual([false, true]);
    store.toggleComposerFullScreen(store.all[1].id);
    expect(store.all[1].isFullScreen).toBe(false);
  });

  it("closes the first visible composer when no id is given, never a minimised one", () => {
    store.openComposer({ subject: "one" });
    store.openComposer({ subject: "two" });
    store.openComposer({ subject: "three" });
    store.minimize(store.all[0].id);
    store.closeComposer();
    expect(store.all.map((c) => c.draft.subject)).toEqual(["one", "three"]);
    store.closeComposer(store.all[0].id);
    expect(store.all.map((c) => c.draft.subject)).toEqual(["three"]);
  });

  it("shares one registry between the store and the registry functions", () => {
    const entry = createReplyComposer({ email: message(), mode: "reply" });
    expect(store.all.map((c) => c.id)).toEqual([entry.id]);
    store.minimize(entry.id);
    expect(getComposer(entry.id)!.isMinimized).toBe(true);
    closeComposer(entry.id);
    expect(store.all).toEqual([]);
    expect(composers).toEqual([]);
  });
});

describe("replies", () => {
  it("quotes the sender, prefixes the subject and records what to quote and to flag", () => {
    store.replyTo(message({ from: "Doe, Jane <jane@x.test>" }));
    const [entry] = store.all;
    expect(entry.title).toBe("viewer.reply");
    expect(entry.draft).toMatchObject({
      to: ['"Doe, Jane" <jane@x.test>'],
      cc: [],
      bcc: [],
      subject: "Re: Plans",
      body: "",
      markSource: { uid: "42", mailbox: "INBOX", flag: "Answered" },
    });
    expect(entry.draft.replyTo).toEqual({
      from: "Doe, Jane <jane@x.test>",
      subject: "Plans",
      date: new Date("2026-03-04T05:06:07Z"),
      body: "<p>Hi</p>",
      messageId: "<m1@example.com>",
      references: "<m0@example.com>",
    });
  });

  it.each([
    ["Jane; Doe <jane@x.test>", '"Jane; Doe" <jane@x.test>'],
    ['"Doe, Jane" <jane@x.test>', '"Doe, Jane" <jane@x.test>'],
    ["Jane Doe <jane@x.test>", "Jane Doe <jane@x.test>"],
    ["jane@x.test", "jane@x.test"],
  ])("replies to %s as %s", (from, expected) => {
    store.replyTo(message({ from }));
    expect(store.all[0].draft.to).toEqual([expected]);
  });

  it.each([
    ["en", "Re: Plans", "Re: Plans"],
    ["en", "Plans", "Re: Plans"],
    ["en", "", "Re: "],
    ["fr", "Re: Plans", "Re : Re: Plans"],
    ["fr", "Re : Plans", "Re : Plans"],
  ])("in %s the subject %j becomes %j", (language, subject, expected) => {
    const french = translationTables.get("fr")!;
    loadTranslations("fr", flattenTranslations({ compose: { replyPrefix: "Re :" } }));
    try {
      setLocale(language);
      store.replyTo(message({ subject }));
      expect(store.all[0].draft.subject).toBe(expected);
    } finally {
      loadTranslations("fr", french);
    }
  });

  it.each([
    ["the text body without HTML", { htmlBody: "", textBody: "plain" }, "plain"],
    ["nothing without bodies", { htmlBody: "", textBody: "" }, ""],
  ])("quotes %s", (_name, fields, body) => {
    store.replyTo(message(fields));
    expect(store.all[0].draft.replyTo!.body).toBe(body);
  });

  it("dates the quote now when the message has no date, and flags nothing without a folder", () => {
    store.replyTo(message({ date: undefined, folder: undefined }));
    expect(store.all[0].draft.replyTo!.date).toEqual(new Date(NOW));
    expect(store.all[0].draft.markSource).toBeUndefined();
  });
});

describe("cid references in replies and forwards", () => {
  const inline = (contentID: string) => ({
    partId: "2",
    filename: "logo ä.png",
    type: "image/png",
    size: 9,
    contentID,
    disposition: "inline" as const,
  });

  it.each([
    [
      "plain id",
      "logo@x",
      "INBOX",
      '<img src="cid:logo@x">',
      `${MIME}/INBOX-MM-1/42-2-B/logo%20%C3%A4.png`,
    ],
    [
      "angle-bracket id",
      "<logo@x>",
      "INBOX",
      '<img src="cid:logo@x">',
      `${MIME}/INBOX-MM-1/42-2-B/logo%20%C3%A4.png`,
    ],
    [
      "other case",
      "Logo@X",
      "INBOX",
      '<img src="CID:logo@x">',
      `${MIME}/INBOX-MM-1/42-2-B/logo%20%C3%A4.png`,
    ],
    [
      "encoded folder",
      "logo@x",
      "Sent Items/2026",
      '<img src="cid:logo@x">',
      `${MIME}/Sent%20Items%2F2026-MM-1/42-2-B/logo%20%C3%A4.png`,
    ],
    [
      "INBOX by default",
      "logo@x",
      undefined,
      '<img src="cid:logo@x">',
      `${MIME}/INBOX-MM-1/42-2-B/logo%20%C3%A4.png`,
    ],
  ])("%s", (_name, contentID, folder, htmlBody, url) => {
    const email = message({ folder, htmlBody, attachments: [inline(contentID)] });
    store.replyTo(email);
    store.forwardEmail(email);
    const [reply, forward] = store.all;
    expect(reply.draft.replyTo!.body).toBe(`<img src="${url}">`);
    expect(forward.draft.body).toContain(`<img src="${url}">`);
    expect(forward.draft.body).not.toContain("cid:");
  });
});

describe("reply to all", () => {
  it.each([
    [
      "the user and two others",
      "an@example.com",
      { to: "an@example.com, b@x.test", cc: "c@x.test" },
      ["b@x.test", "c@x.test"],
    ],
    [
      "a longer address holding the account name",
      "an@example.com",
      { to: "joan@example.com, An <AN@Example.com>" },
      ["joan@example.com"],
    ],
    ["no account name", "", { to: "a@x.test", cc: "b@x.test" }, ["a@x.test", "b@x.test"]],
    [
      "lists before texts",
      "an@example.com",
      {
        to: "ignored@x.test",
        toList: ["Doe, J <j@x.test>", "an@example.com"],
        ccList: ["k@x.test"],
      },
      ["Doe, J <j@x.test>", "k@x.test"],
    ],
    [
      "a quoted name with a comma in the text",
      "an@example.com",
      { to: '"Doe, J" <j@x.test>, an@example.com' },
      ['"Doe, J" <j@x.test>'],
    ],
  ])("with %s", (_name, account, fields, cc) => {
    signIn(account);
    store.replyAll(message({ cc: "", ...fields }));
    const [entry] = store.all;
    expect(entry.title).toBe("viewer.replyAll");
    expect(entry.draft.to).toEqual(["Bob <bob@example.com>"]);
    expect(entry.draft.cc).toEqual(cc);
    expect(entry.draft.markSource!.flag).toBe("Answered");
  });

  it.each([
    ["an@example.com", "an@example.com", true],
    [" AN@example.COM ", "an@example.com", true],
    ["Ann <an@example.com>", "an@example.com", true],
    ["joan@example.com", "an@example.com", false],
    ["an@example.com.evil", "an@example.com", false],
    ["an@example.com", "", false],
  ])("%j is the account %j: %s", (entry, account, own) => {
    expect(isOwnAddress(entry, account)).toBe(own);
  });
});

describe("forwards", () => {
  const attachments = [
    {
      partId: "2",
      filename: "a.png",
      type: "image/png",
      size: 10,
      contentID: "<a@x>",
      disposition: "inline" as const,
    },
    {
      partId: "3",
      filename: "b.png",
      type: "image/png",
      size: 11,
      contentID: "b@x",
      disposition: "inline" as const,
    },
    {
      partId: "4",
      filename: "report.pdf",
      type: "application/pdf",
      size: 12,
      disposition: "attachment" as const,
    },
  ];

  it("carries only the real attachments and flags the source as redirected", () => {
    store.forwardEmail(message({ attachments, folder: "Work" }));
    const [entry] = store.all;
    expect(entry.title).toBe("viewer.forward");
    expect(entry.draft).toMatchObject({ to: [], cc: [], bcc: [], subject: "Fwd: Plans" });
    expect(entry.draft.forwardAttachments).toEqual([
      {
        partId: "4",
        name: "report.pdf",
        size: 12,
        type: "application/pdf",
        contentId: undefined,
        mailbox: "Work",
        uid: "42",
      },
    ]);
    expect(entry.draft.markSource).toEqual({ uid: "42", mailbox: "Work", flag: "Redirected" });
  });

  it.each([
    ["Fwd: Plans", "Fwd: Plans"],
    ["Re: Plans", "Fwd: Re: Plans"],
  ])("forwards the subject %j as %j", (subject, expected) => {
    store.forwardEmail(message({ subject }));
    expect(store.all[0].draft.subject).toBe(expected);
  });

  it("writes the header lines as text, the date in the user's locale and Cc only when there is one", () => {
    const date = new Date("2026-03-04T05:06:07Z");
    store.forwardEmail(
      message({ from: "<b>x</b> <x@x.test>", subject: "a & b", to: "t@x.test", cc: "" }),
    );
    setLocale("de");
    store.forwardEmail(message({ cc: "c@x.test" }));
    const [first, second] = store.all.map((c) => c.draft.body);
    expect(first).toBe(
      '<div style="border-left: 2px solid #ccc; padding-left: 10px; margin-left: 5px; color: #666;">' +
        "<p>---------- Forwarded message ----------</p>" +
        `<p>From: &lt;b&gt;x&lt;/b&gt; &lt;x@x.test&gt;<br>Date: ${date.toLocaleString("en-US")}<br>` +
        "Subject: a &amp; b<br>To: t@x.test</p><p>Hi</p></div>",
    );
    expect(second).toContain(`Date: ${date.toLocaleString("de-DE")}<br>`);
    expect(second).toMatch(/<br>[^<]+ c@x\.test<\/p>/);
  });

  it("forwards a text body as escaped text", () => {
    store.forwardEmail(message({ htmlBody: "", textBody: "<script>x</script>\nline" }));
    expect(store.all[0].draft.body).toContain("&lt;script&gt;x&lt;/script&gt;<br>line</div>");
  });
});
