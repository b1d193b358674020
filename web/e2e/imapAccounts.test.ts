// @vitest-environment node
// The external accounts API in Chromium through the program's real native
// commands, against a private Dovecot: an account added, then its messages
// listed, searched, read and a part fetched, its folders and messages changed,
// drafts saved, a message sent and the account-less commands run, each answer
// checked against what was put into the server or what it holds afterwards.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { startSmtpPeer } from "./smtpPeer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let smtp: Awaited<ReturnType<typeof startSmtpPeer>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let accountId: string;
let uids: string[];

const ATTACHMENT = Buffer.from(Array.from({ length: 256 }, (_, i) => i));

const message = (subject: string, from: string, date: string, body: string) =>
  [
    `From: ${from}`,
    "To: Ann <ann@example.test>",
    `Subject: ${subject}`,
    `Date: ${date}`,
    "Content-Type: text/plain; charset=utf-8",
    "",
    body,
    "",
  ].join("\r\n");

const withAttachment = [
  "From: Jane Roe <jane@example.test>",
  "To: Ann <ann@example.test>",
  "Subject: Quarterly invoice",
  "Date: Wed, 02 Dec 2026 09:30:00 +0100",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="b1"',
  "",
  "--b1",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "The invoice for the quarter is attached.",
  "--b1",
  'Content-Type: application/octet-stream; name="table.bin"',
  'Content-Disposition: attachment; filename="table.bin"',
  "Content-Transfer-Encoding: base64",
  "",
  ATTACHMENT.toString("base64"),
  "--b1--",
  "",
].join("\r\n");

beforeAll(async () => {
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  uids = await dovecot.append("ann", "ann-pass", "INBOX", [
    message(
      "=?UTF-8?Q?Caf=C3=A9_on_Friday?=",
      "Bob <bob@example.test>",
      "Tue, 01 Dec 2026 10:00:00 +0100",
      "Lunch at noon?",
    ),
    withAttachment,
    message(
      "Weekly notes",
      "Carol <carol@example.test>",
      "Thu, 03 Dec 2026 08:00:00 +0100",
      "Nothing about money this week.",
    ),
  ]);
  smtp = await startSmtpPeer(dovecot.caFile, "ann", "ann-pass");
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  const context = await browser.newContext();
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/imapAccounts/index.html`);
  await page.waitForFunction(() => window.norvaImap !== undefined);
  accountId = await page.evaluate(
    (ports) =>
      window.norvaImap.addAccount({
        name: "Ann at the test server",
        email: "ann@example.test",
        imap_host: "localhost",
        imap_port: ports.imap,
        smtp_host: "localhost",
        smtp_port: ports.smtp,
        username: "ann",
        password: "ann-pass",
      }),
    { imap: dovecot.port, smtp: smtp.port },
  );
}, 120000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await smtp?.stop();
  await dovecot?.stop();
}, 30000);

describe("external IMAP accounts in Chromium against Dovecot", { timeout: 60000 }, () => {
  it("lists the added account without its password", async () => {
    const accounts = await page.evaluate(() => window.norvaImap.listAccounts());
    expect(accounts).toEqual([
      expect.objectContaining({
        id: accountId,
        name: "Ann at the test server",
        account_type: "standard",
        imap_host: "localhost",
        imap_port: dovecot.port,
        username: "ann",
        has_password: true,
      }),
    ]);
    expect(accounts[0]).not.toHaveProperty("password");
  });

  it("lists the mailbox's messages as Dovecot holds them, newest first", async () => {
    const listed = await page.evaluate(
      (id) => window.norvaImap.getMessages(id, "INBOX"),
      accountId,
    );
    expect(listed.map((m) => [m.uid, m.subject, m.from[0]?.email, m.has_attachments])).toEqual([
      [uids[2], "Weekly notes", "carol@example.test", false],
      [uids[1], "Quarterly invoice", "jane@example.test", true],
      [uids[0], "Café on Friday", "bob@example.test", false],
    ]);
    expect(listed.every((m) => m.mailbox === "INBOX")).toBe(true);
  });

  it("searches the account and one mailbox", async () => {
    const found = await page.evaluate(
      async (id) => [
        await window.norvaImap.searchMessages(id, "invoice"),
        await window.norvaImap.searchMessages(id, "invoice", "INBOX", "subject"),
        await window.norvaImap.searchMessages(id, "nobody writes this"),
      ],
      accountId,
    );
    expect(found.map((list) => list.map((m) => m.uid))).toEqual([[uids[1]], [uids[1]], []]);
  });

  it("reads a message and fetches its attachment byte for byte", async () => {
    const read = await page.evaluate(
      (args) => window.norvaImap.getMessage(args.id, "INBOX", args.uid),
      { id: accountId, uid: uids[1] },
    );
    expect(read).toMatchObject({
      uid: uids[1],
      mailbox: "INBOX",
      subject: "Quarterly invoice",
      from: [{ name: "Jane Roe", email: "jane@example.test" }],
      to: [{ name: "Ann", email: "ann@example.test" }],
    });
    expect(read.text_body).toContain("The invoice for the quarter is attached.");
    expect(read.attachments).toEqual([
      expect.objectContaining({ filename: "table.bin", size: ATTACHMENT.length }),
    ]);

    const partId = read.attachments[0].id;
    const [one, batch] = await page.evaluate(
      async (args) => [
        await window.norvaImap.getAttachmentBase64(args.id, "INBOX", args.uid, args.partId),
        await window.norvaImap.getAttachmentsBatch(args.id, "INBOX", args.uid, [args.partId]),
      ],
      { id: accountId, uid: uids[1], partId },
    );
    expect(Buffer.from(one.data_base64, "base64")).toEqual(ATTACHMENT);
    expect(one.size).toBe(ATTACHMENT.length);
    expect(batch).toEqual({ attachments: [{ part_id: partId, ...one }] });
  });

  it("rejects with the native side's error text, unchanged", async () => {
    const texts = await page.evaluate(async (id) => {
      const api = window.norvaImap;
      // Native calls reject with the plain error text.
      const text = (run: () => Promise<unknown>) =>
        run().then(
          () => "resolved",
          (e: unknown) => e,
        );
      return [
        await text(() => api.getMessages("no-such-account", "INBOX")),
        await text(() => api.getMessage(id, "INBOX", "9999")),
        await text(() => api.getAttachmentsBatch(id, "INBOX", "x1", ["1"])),
      ];
    }, accountId);
    expect(texts).toEqual([
      "account not found",
      "UID 9999 not found",
      "uid `x1` is not a message number",
    ]);
  });

  it("passes a refused login on as the native side words it, and removes the account", async () => {
    const [refused, left] = await page.evaluate(
      async (args) => {
        const api = window.norvaImap;
        const wrong = await api.addAccount({
          email: "ann@example.test",
          imap_host: "localhost",
          imap_port: args.port,
          username: "ann",
          password: "not-ann-pass",
        });
        const failed = await api.getMessage(wrong, "INBOX", args.uid).then(
          () => "resolved",
          (e: unknown) => e,
        );
        await api.removeAccount(wrong);
        return [failed, (await api.listAccounts()).map((a) => a.id)];
      },
      { port: dovecot.port, uid: uids[0] },
    );
    expect(refused).toBe("IMAP login: no response: [AUTHENTICATIONFAILED] Authentication failed.");
    expect(left).toEqual([accountId]);
  });

  it("lists the folder tree with its delimiter, and creates, renames and deletes a folder", async () => {
    const api = (step: "tree" | "change" | "delete") =>
      page.evaluate(
        async (args) => {
          const imap = window.norvaImap;
          if (args.step === "change") {
            await imap.createMailbox(args.id, "Projects");
            await imap.createMailbox(args.id, "Projects/2026");
            await imap.renameMailbox(args.id, "Projects/2026", "Projects/Done");
          } else if (args.step === "delete") {
            await imap.deleteMailbox(args.id, "Projects/Done");
            await imap.deleteMailbox(args.id, "Projects");
          }
          return (await imap.getMailboxes(args.id)).map((m) => m.path).sort();
        },
        { id: accountId, step },
      );
    const held = async () => (await dovecot.folders("ann", "ann-pass")).sort();
    const standard = ["Archive", "Drafts", "INBOX", "Junk", "Sent", "Trash"];
    const changed = [...standard, "Projects", "Projects/Done"].sort();

    expect(await api("tree")).toEqual(standard);
    expect(await held()).toEqual(standard);
    expect(await api("change")).toEqual(changed);
    expect(await held()).toEqual(changed);
    expect(await api("delete")).toEqual(standard);
    expect(await held()).toEqual(standard);

    const [delimiter, refused] = await page.evaluate(
      async (id) => [
        await window.norvaImap.getHierarchyDelimiter(id),
        await window.norvaImap.createMailbox("no-such-account", "X").then(
          () => "resolved",
          (e: unknown) => e,
        ),
      ],
      accountId,
    );
    expect(delimiter).toBe("/");
    expect(refused).toBe("account not found");
  });

  it("sets flags on one message and on several", async () => {
    const [one, two] = await dovecot.append("ann", "ann-pass", "Archive", [
      message("Flag one", "Bob <bob@example.test>", "Fri, 04 Dec 2026 10:00:00 +0100", "1"),
      message("Flag two", "Bob <bob@example.test>", "Fri, 04 Dec 2026 11:00:00 +0100", "2"),
    ]);
    const listed = await page.evaluate(
      async (args) => {
        const api = window.norvaImap;
        await api.setFlags(args.id, "Archive", args.one, ["Seen", "Flagged"]);
        await api.setFlagsBatch(args.id, "Archive", [args.one, args.two], ["Answered"]);
        await api.setFlags(args.id, "Archive", args.two, ["Seen", "$Label1"]);
        // Recent is the server's own, for the first session to see a message.
        const set = (flags: string[]) => flags.filter((f) => f !== "Recent").sort();
        return (await api.getMessages(args.id, "Archive")).map((m) => [m.uid, set(m.flags)]);
      },
      { id: accountId, one, two },
    );
    expect(listed).toEqual([
      [two, ["$Label1", "Seen"]],
      [one, ["Answered"]],
    ]);
    const held = await dovecot.messages("ann", "ann-pass", "Archive");
    expect(held.map((m) => [m.uid, m.flags.sort()])).toEqual([
      [one, ["\\Answered"]],
      [two, ["$Label1", "\\Seen"]],
    ]);
  });

  it("moves, copies and deletes messages, the deleted ones into Trash", async () => {
    const subjects = ["Move one", "Move batch", "Copy then delete", "Delete batch"];
    const junk = await dovecot.append(
      "ann",
      "ann-pass",
      "Junk",
      subjects.map((s, i) =>
        message(s, "Dan <dan@example.test>", `Sat, 05 Dec 2026 1${i}:00:00 +0100`, s),
      ),
    );
    const [listedJunk, trash] = await page.evaluate(
      async (args) => {
        const api = window.norvaImap;
        const [a, b, c, d] = args.junk;
        await api.moveMessage(args.id, "Junk", a, "Sent");
        await api.moveMessagesBatch(args.id, "Junk", [b], "Sent");
        await api.copyMessagesBatch(args.id, "Junk", [c], "Sent");
        await api.deleteMessage(args.id, "Junk", c);
        await api.deleteMessagesBatch(args.id, "Junk", [d]);
        return [await api.getMessages(args.id, "Junk"), await api.resolveTrashFolder(args.id)];
      },
      { id: accountId, junk },
    );
    expect(listedJunk).toEqual([]);
    expect(trash).toBe("Trash");
    const held = async (mailbox: string) =>
      (await dovecot.messages("ann", "ann-pass", mailbox)).map((m) => m.subject);
    expect({
      Junk: await held("Junk"),
      Sent: await held("Sent"),
      Trash: await held("Trash"),
    }).toEqual({
      Junk: [],
      Sent: ["Move one", "Move batch", "Copy then delete"],
      Trash: ["Copy then delete", "Delete batch"],
    });
  });

  it("appends a raw message, and saves a draft then replaces it", async () => {
    const raw = message(
      "Appended as is",
      "Eve <eve@example.test>",
      "Sun, 06 Dec 2026 09:00:00 +0100",
      "Raw body.",
    );
    const [first, second] = await page.evaluate(
      async (args) => {
        const api = window.norvaImap;
        await api.appendMessage(args.id, "Junk", args.base64, ["Seen"]);
        const draft = (subject: string) => ({
          from: { name: "Ann", email: "ann@example.test" },
          to: [{ name: "Bob", email: "bob@example.test" }],
          cc: [],
          subject,
          text_body: `${subject} body`,
          html_body: "",
        });
        const first = await api.saveDraft(args.id, draft("First draft"));
        return [first, await api.saveDraft(args.id, draft("Second draft"), first.uid)];
      },
      { id: accountId, base64: Buffer.from(raw).toString("base64") },
    );
    expect(await dovecot.messages("ann", "ann-pass", "Junk")).toEqual([
      { uid: expect.any(String), flags: ["\\Seen"], subject: "Appended as is" },
    ]);
    expect([first, second]).toEqual([
      { mailbox: "Drafts", uid: expect.stringMatching(/^\d+$/) },
      { mailbox: "Drafts", uid: expect.stringMatching(/^\d+$/) },
    ]);
    const drafts = await dovecot.messages("ann", "ann-pass", "Drafts");
    expect(drafts.map((m) => [m.uid, m.subject, m.flags.includes("\\Draft")])).toEqual([
      [second.uid, "Second draft", true],
    ]);
  });

  it("sends through SMTP with the Bcc kept out of the message, and files the copy in Sent", async () => {
    const sentBefore = await dovecot.messages("ann", "ann-pass", "Sent");
    await page.evaluate(
      (id) =>
        window.norvaImap.sendMessage(id, {
          from: { name: "Ann", email: "ann@example.test" },
          to: [{ name: "Bob", email: "bob@example.test" }],
          cc: [{ name: "", email: "carol@example.test" }],
          bcc: [{ name: "Dan", email: "dan@example.test" }],
          subject: "Minutes of the meeting",
          text_body: "The minutes are below.",
          html_body: "",
        }),
      accountId,
    );
    const [sent] = smtp.received();
    expect(sent.mailFrom).toBe("ann@example.test");
    expect(sent.user).toBe("ann");
    expect([...sent.recipients].sort()).toEqual([
      "bob@example.test",
      "carol@example.test",
      "dan@example.test",
    ]);
    expect(sent.data).toMatch(/^Subject: Minutes of the meeting\r$/m);
    expect(sent.data).not.toMatch(/^Bcc:/im);
    expect(sent.data).not.toContain("dan@example.test");
    const sentAfter = await dovecot.messages("ann", "ann-pass", "Sent");
    expect(sentAfter.slice(sentBefore.length).map((m) => m.subject)).toEqual([
      "Minutes of the meeting",
    ]);
  });

  it("probes an IMAPS login and appends to a server folder without an account", async () => {
    const raw = message(
      "Appended without an account",
      "Fay <fay@example.test>",
      "Mon, 07 Dec 2026 09:00:00 +0100",
      "Direct.",
    );
    const [probes, refused] = await page.evaluate(
      async (args) => {
        const api = window.norvaImap;
        const probes = [
          await api.probeImaps("localhost", args.port, "ann", "ann-pass"),
          await api.probeImaps("localhost", args.port, "ann", "not-ann-pass"),
        ];
        const append = (password: string) =>
          api.appendMessageEphemeral(
            "localhost",
            args.port,
            "ann",
            password,
            "Trash",
            args.base64,
            ["Flagged"],
          );
        await append("ann-pass");
        const refused = await append("not-ann-pass").then(
          () => "resolved",
          (e: unknown) => e,
        );
        return [probes, refused];
      },
      { port: dovecot.port, base64: Buffer.from(raw).toString("base64") },
    );
    expect(probes).toEqual([true, false]);
    expect(refused).toBe("IMAP login: no response: [AUTHENTICATIONFAILED] Authentication failed.");
    const trash = await dovecot.messages("ann", "ann-pass", "Trash");
    expect(trash.filter((m) => m.subject === "Appended without an account")).toEqual([
      { uid: expect.any(String), flags: ["\\Flagged"], subject: "Appended without an account" },
    ]);
  });
});
