// @vitest-environment node
// Sending and saving drafts from an external IMAP account in Chromium,
// through the program's real native commands to Dovecot and the recording
// SMTP peer: what the peer receives, what Dovecot files, the draft's folder
// key and the flag the answered or forwarded message gets.
import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import type { ViteDevServer } from "vite";
import { launchChromium, startPageServer } from "./pageServer";
import { startDovecot } from "./dovecot";
import { startSmtpPeer } from "./smtpPeer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import type { ComposerState } from "../src/mail/compose/sending";

let dovecot: Awaited<ReturnType<typeof startDovecot>>;
let smtp: Awaited<ReturnType<typeof startSmtpPeer>>;
let harness: Awaited<ReturnType<typeof startNativeHarness>>;
let vite: ViteDevServer;
let browser: Browser;
let page: Page;
let identity: { id: string; name: string; email: string };
let inbox: string[];

const BYTES = Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 7) % 256));
// A server session address that cannot be fetched: it must not leave the program.
const SESSION_IMAGE = "http://127.0.0.1:9/Session/secret-session/MIME/INBOX-MM-1/4-2-B/x.png";

const incoming = (subject: string) =>
  [
    "From: Bob <bob@example.test>",
    "To: Ann <ann@example.test>",
    `Subject: ${subject}`,
    "Date: Tue, 01 Dec 2026 10:00:00 +0100",
    `Message-ID: <${subject.replace(/ /g, "")}@example.test>`,
    "Content-Type: text/plain; charset=utf-8",
    "",
    "Body.",
    "",
  ].join("\r\n");

interface ReadPart {
  type: string;
  filename: string | null;
  text: string | null;
  base64: string | null;
}

/** The parts of a received message as Python's email package reads them. */
function readParts(raw: string): { headers: Record<string, string>; parts: ReadPart[] } {
  const script = `
import base64, email, json, sys
from email import policy
msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
parts = []
for p in msg.walk():
    if p.is_multipart():
        continue
    body = p.get_content()
    text = body if isinstance(body, str) else None
    data = base64.b64encode(body).decode() if isinstance(body, bytes) else None
    parts.append({"type": p.get_content_type(), "filename": p.get_filename(), "text": text, "base64": data})
print(json.dumps({"headers": {k: str(v) for k, v in msg.items()}, "parts": parts}))
`;
  const run = spawnSync("python3", ["-c", script], { input: Buffer.from(raw, "latin1") });
  if (run.status !== 0) throw new Error(run.stderr.toString());
  return JSON.parse(run.stdout.toString()) as {
    headers: Record<string, string>;
    parts: ReadPart[];
  };
}

function composed(fields: Partial<ComposerState>): ComposerState {
  return {
    to: ['"Roe, Bob" <bob@example.test>', "not an address"],
    cc: [],
    bcc: ["Dan <dan@example.test>"],
    subject: "Figures",
    html: '<p>Hello</p><ul><li>one</li></ul><p><a href="https://x.test/r">report</a></p>',
    attachments: [],
    ...fields,
  };
}

const flagsOf = async (uid: string) =>
  (await dovecot.messages("ann", "ann-pass", "INBOX")).find((m) => m.uid === uid)!.flags.sort();

beforeAll(async () => {
  dovecot = await startDovecot();
  dovecot.addUser("ann", "ann-pass");
  inbox = await dovecot.append("ann", "ann-pass", "INBOX", [
    incoming("To answer"),
    incoming("To forward"),
  ]);
  smtp = await startSmtpPeer(dovecot.caFile, "ann", "ann-pass");
  harness = await startNativeHarness({ desktop: true, env: { SSL_CERT_FILE: dovecot.caFile } });
  let origin: string;
  ({ vite, origin } = await startPageServer());
  browser = await launchChromium();
  const context = await browser.newContext();
  await harness.installInto(context);
  page = await context.newPage();
  await page.goto(`${origin}/e2e/sending/index.html`, { timeout: 180000 });
  await page.waitForFunction(() => window.norvaSend !== undefined, undefined, { timeout: 180000 });
  const id = await page.evaluate(
    (ports) =>
      window.norvaImap.addAccount({
        name: "Ann Example",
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
  identity = { id, name: "Ann Example", email: "ann@example.test" };
}, 240000);

afterAll(async () => {
  await browser?.close();
  await vite?.close();
  await harness?.stop();
  await smtp?.stop();
  await dovecot?.stop();
}, 30000);

describe("sending from an IMAP account through the native commands", { timeout: 90000 }, () => {
  it("hands the SMTP peer the converted HTML, the plain text and the attachment bytes, and files the Sent copy", async () => {
    const sentBefore = (await dovecot.messages("ann", "ann-pass", "Sent")).length;
    await page.evaluate(
      (args) => {
        const file = new File([new Uint8Array(args.bytes)], "table.bin", {
          type: "application/octet-stream",
        });
        return window.norvaSend.sendImapMessage(args.identity, {
          ...args.state,
          attachments: [{ name: "table.bin", size: file.size, type: file.type, file }],
          markSource: {
            uid: args.uid,
            mailbox: `__imap__/${args.identity.id}/INBOX`,
            flag: "Answered",
          },
        });
      },
      {
        identity,
        state: composed({ html: `<p>Hello<img src="${SESSION_IMAGE}"></p><ul><li>one</li></ul>` }),
        bytes: [...BYTES],
        uid: inbox[0],
      },
    );
    const [received] = smtp.received();
    expect([...received.recipients].sort()).toEqual(["bob@example.test", "dan@example.test"]);
    const { headers, parts } = readParts(received.data);
    expect(headers).toMatchObject({ From: "Ann Example <ann@example.test>", Subject: "Figures" });
    expect(headers.To).toContain("bob@example.test");
    expect(received.data).not.toContain("secret-session");
    const html = parts.find((p) => p.type === "text/html")!.text!;
    expect(html).toContain("font-family:Calibri,'Segoe UI',Arial,sans-serif;font-size:11pt;");
    expect(html).toContain('<ul style="list-style-type: disc;" type="disc">');
    expect(html).toContain("<img>");
    expect(parts.find((p) => p.type === "text/plain")!.text!.trim()).toBe("Hello\n\n• one");
    const attachment = parts.find((p) => p.filename === "table.bin")!;
    expect(Buffer.from(attachment.base64!, "base64")).toEqual(BYTES);

    const sentAfter = await dovecot.messages("ann", "ann-pass", "Sent");
    expect(sentAfter.slice(sentBefore).map((m) => m.subject)).toEqual(["Figures"]);
    expect(await flagsOf(inbox[0])).toContain("\\Answered");
  });

  it("flags a forwarded message $Forwarded, and leaves a flag the message has alone", async () => {
    const send = (flag: string, flags?: string[]) =>
      page.evaluate(
        (args) =>
          window.norvaSend.sendImapMessage(args.identity, {
            ...args.state,
            markSource: {
              uid: args.uid,
              mailbox: `__imap__/${args.identity.id}/INBOX`,
              flag: args.flag as "Answered" | "Redirected",
              flags: args.flags,
            },
          }),
        { identity, state: composed({ subject: "Fwd" }), uid: inbox[1], flag, flags },
      );
    await send("Redirected");
    expect(await flagsOf(inbox[1])).toEqual(["$Forwarded"]);
    // Known to be answered already: no flags are written.
    await send("Answered", ["Answered", "Seen"]);
    expect(await flagsOf(inbox[1])).toEqual(["$Forwarded"]);
  });

  it("saves a draft under the account's folder key, replaces it, and keeps session addresses out", async () => {
    const save = (state: ComposerState) =>
      page.evaluate((args) => window.norvaSend.saveImapDraft(args.identity, args.state), {
        identity,
        state,
      });
    const first = await save(
      composed({ subject: "Draft one", html: `<p>Draft<img src="${SESSION_IMAGE}"></p>` }),
    );
    expect(first).toEqual({
      draftUID: expect.stringMatching(/^\d+$/),
      draftMailbox: `__imap__/${identity.id}/Drafts`,
    });
    const second = await save(composed({ subject: "Draft two", ...first }));
    const drafts = await dovecot.messages("ann", "ann-pass", "Drafts");
    expect(drafts.map((m) => [m.uid, m.subject])).toEqual([[second.draftUID, "Draft two"]]);

    const stored = await page.evaluate(
      (args) => window.norvaImap.getMessage(args.id, "Drafts", args.uid),
      { id: identity.id, uid: second.draftUID },
    );
    expect(stored.html_body).toContain("<p>Hello</p>");
    expect(stored.html_body).not.toContain("font-family:Calibri");
    const again = await save(
      composed({ subject: "Draft three", html: `<img src="${SESSION_IMAGE}">` }),
    );
    const third = await page.evaluate(
      (args) => window.norvaImap.getMessage(args.id, "Drafts", args.uid),
      { id: identity.id, uid: again.draftUID },
    );
    expect(JSON.stringify(third)).not.toContain("secret-session");
  });

  it("reports a draft reply without a UID as an error", async () => {
    const error = await page.evaluate(
      async (args) => {
        const real = window.norvaImap.saveDraft;
        window.norvaImap.saveDraft = () => Promise.resolve({ mailbox: "Drafts", uid: "" });
        try {
          await window.norvaSend.saveImapDraft(args.identity, args.state);
          return "resolved";
        } catch (e) {
          return e instanceof Error ? e.message : String(e);
        } finally {
          window.norvaImap.saveDraft = real;
        }
      },
      { identity, state: composed({}) },
    );
    expect(error).toBe("IMAP saveDraft returned no UID");
  });
});
