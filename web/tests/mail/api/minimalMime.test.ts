import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import {
  buildMinimalMime,
  htmlToText,
  quotedPrintable,
  saveDraft,
  sendEmail,
} from "../../../src/mail/api/minimalMime";
import { useEngine } from "../../helpers/engineFiles";
import { signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const GOLDEN = path.join(__dirname, "golden", "minimal-send.eml");

type PythonReading = {
  headers: Record<string, string>;
  parts: Array<{ type: string; text: string }>;
};

/**
 * What Python's email package reads from each MIME text: headers and decoded
 * parts, their CRLF line breaks read as "\n". One interpreter for all texts,
 * since starting it is the slow part.
 */
function readWithPython(mimes: string[]): PythonReading[] {
  const script = `
import email, json, sys
from email import policy
out = []
for text in json.load(sys.stdin):
    msg = email.message_from_bytes(text.encode("utf-8"), policy=policy.default)
    parts = [{"type": p.get_content_type(), "text": p.get_content().replace("\\r\\n", "\\n")}
             for p in msg.iter_parts()]
    out.append({"headers": {k: str(v) for k, v in msg.items()}, "parts": parts})
print(json.dumps(out))
`;
  const run = spawnSync("python3", ["-c", script], { input: JSON.stringify(mimes) });
  if (run.status !== 0) throw new Error(run.stderr.toString());
  return JSON.parse(run.stdout.toString()) as PythonReading[];
}

describe("plain text of an HTML body", () => {
  it.each([
    ["a<br>b<BR/>c<br class='x'>d", "a\nb\nc\nd"],
    ["<p>one</p><p>two</p>", "one\n\ntwo"],
    ["<div>x</div><div>y</div>", "x\ny"],
    ["<ul><li>a</li><li class='c'>b</li></ul>", "• a\n• b"],
    ["<b>bold</b> &amp;lt; &lt;tag&gt; &quot;q&quot;&nbsp;end", 'bold &lt; <tag> "q"\u00a0end'],
    ["<p>a</p><br><br><br>b", "a\n\nb"],
    ["  <span> spaced </span>  ", "spaced"],
  ])("reads %j", (html, text) => {
    expect(htmlToText(html)).toBe(text);
  });
});

describe("quoted-printable", () => {
  const wellFormed = /^(?:[\t -<>-~]|=[0-9A-F]{2})*=?$/;
  it.each([
    ["a".repeat(200)],
    ["é".repeat(60)],
    ["x" + "€".repeat(40)],
    ["=".repeat(30) + " tail"],
    ["a".repeat(74) + "=b"],
  ])("keeps lines of %j within 76 characters without splitting an escape", (text) => {
    const encoded = quotedPrintable(text);
    for (const line of encoded.split("\r\n")) {
      expect(line.length).toBeLessThanOrEqual(76);
      expect(line).toMatch(wellFormed);
    }
    const decoded = Buffer.from(
      encoded.replace(/=\r\n/g, "").replace(/=([0-9A-F]{2})/g, (_m, h: string) => `%${h}`),
      "latin1",
    ).toString();
    expect(decodeURIComponent(decoded)).toBe(text);
  });

  it("ends lines with CRLF and protects trailing blanks", () => {
    expect(quotedPrintable("a \nb\t\r\nc=d\re")).toBe("a=20\r\nb=09\r\nc=3Dd\r\ne");
    expect(quotedPrintable("a".repeat(76))).toBe("a".repeat(76));
    expect(quotedPrintable("a".repeat(77))).toBe("a".repeat(75) + "=\r\naa");
  });
});

describe("sending and saving a minimal message", () => {
  const message = {
    to: "Bob Second <bob@example.test>",
    cc: "team@example.test",
    subject: "Quarter figures",
    htmlBody:
      "<p>Hello Bob,</p><p>the figures for the quarter are in &amp; they look good. " +
      "Revenue grew by 12&nbsp;% against the same quarter last year.</p><ul><li>North</li><li>South</li></ul>",
  };

  it("submits the MIME text byte for byte", async () => {
    await signInMail(server());
    vi.spyOn(Date, "now").mockReturnValue(1767225600000);
    vi.spyOn(Math, "random").mockReturnValue(0.123456789);
    await sendEmail(message);
    const [submitted] = server().mail.account("ann").submitted;
    expect(submitted.mime).toBe(readFileSync(GOLDEN, "utf8"));
    expect(submitted.mime).toBe(buildMinimalMime(message, 1767225600000, () => 0.123456789));
  });

  it("reads back in Python's email package: a draft, a non-ASCII body, header line breaks", async () => {
    await signInMail(server(), { prefs: { DraftsBox: "Work" } });
    await saveDraft({ to: "a@x.test", subject: "Draft", textBody: "Later" });
    const [draft] = server().mail.account("ann").folders.get("Work")!.messages;
    expect(draft.flags).toEqual(["Draft"]);
    expect(draft.raw).toMatch(/^To: a@x\.test\r\nSubject: Draft\r\n/);

    const text = "Grüße aus Köln – naïve café, 東京 and 🎉.\n" + "ß€".repeat(50) + "\nEnd.";
    const html = `<p>${text.replace(/\n/g, "<br>")}</p>`;
    const nonAscii = buildMinimalMime({
      to: "a@x.test",
      subject: "s",
      textBody: text,
      htmlBody: html,
    });

    // A line break in a header value must not start a header of its own.
    const injected = buildMinimalMime({
      to: "a@x.test\r\nBcc: hidden@x.test",
      subject: "Hi\n\nInjected body",
      textBody: "Body",
    });
    expect(injected).toContain(
      "To: a@x.test  Bcc: hidden@x.test\r\nSubject: Hi  Injected body\r\n",
    );

    const [readDraft, readNonAscii, readInjected] = readWithPython([draft.raw, nonAscii, injected]);
    expect(readDraft.parts[0]).toEqual({ type: "text/plain", text: "Later" });
    expect(readNonAscii.parts).toEqual([
      { type: "text/plain", text },
      { type: "text/html", text: html },
    ]);
    expect(Object.keys(readInjected.headers)).toEqual([
      "To",
      "Subject",
      "MIME-Version",
      "X-Mailer",
      "Content-Type",
    ]);
    expect(readInjected.parts[0].text).toBe("Body");
  }, 60000);
});
