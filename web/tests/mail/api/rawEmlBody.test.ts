import { describe, expect, it } from "vitest";
import { bytesToBinary } from "../../../src/core/base64";
import { readRawEmlBody } from "../../../src/mail/api/rawEmlBody";

const latin1 = (text: string) => bytesToBinary(Uint8Array.from(text, (c) => c.charCodeAt(0)));
const utf8 = (text: string) => bytesToBinary(new TextEncoder().encode(text));

describe("readRawEmlBody", () => {
  it.each([
    [
      "base64 in the part's charset",
      latin1(
        "--b\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          btoa(latin1("<p>Voilà</p>")) +
          "\r\n--b--\r\n",
      ),
      { htmlBody: "<p>Voilà</p>" },
    ],
    [
      "quoted-printable with soft breaks, UTF-8 when no charset",
      "Content-Type: text/html\nContent-Transfer-Encoding: Quoted-Printable\n\n<p>K=C3=B6ln =\n=3D a</p>\n--b--",
      { htmlBody: "<p>Köln = a</p>" },
    ],
    [
      "8-bit text up to a line holding only a dot, a folded charset",
      latin1(
        'Content-Type: text/html;\r\n\tcharset="iso-8859-15"\r\n\r\n<p>\xa4 5</p>\r\n.\r\nrest',
      ),
      { htmlBody: "<p>€ 5</p>" },
    ],
    [
      "the plain part when there is no HTML part, to the end",
      utf8("Content-Type: text/plain; charset=utf-8\n\n  Grüße  \n"),
      { textBody: "Grüße" },
    ],
    [
      "an unknown charset read as UTF-8",
      utf8("Content-Type: text/plain; charset=x-none\n\nä"),
      { textBody: "ä" },
    ],
    ["no text part", "Content-Type: image/png\n\nxyz", {}],
  ])("%s", (_, raw, expected) => {
    expect(readRawEmlBody(raw)).toEqual(expected);
  });
});
