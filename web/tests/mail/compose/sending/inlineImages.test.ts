// Images of a composed body: session images embedded (or emptied when they
// cannot be fetched), pasted images turned into inline parts.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  convertHttpImagesToBase64,
  isSessionUrl,
  processInlineImages,
} from "../../../../src/mail/compose/sending/inlineImages";

vi.mock("../../../../src/mail/compose/uploads", () => ({
  uploadInlineImage: vi.fn(async (image: { contentId: string }) => {
    if (image.contentId.endsWith("-2@norva")) throw new Error("Upload failed: 500");
    return "u-" + image.contentId.split("-").at(-1);
  }),
}));

const PNG = Buffer.from("89504e470d0a1a0a", "hex");
let http: Server;
let base: string;

beforeAll(async () => {
  http = createServer((req, res) => {
    if (req.url?.endsWith("/pic.png")) {
      res.writeHead(200, { "Content-Type": "image/png" });
      res.end(PNG);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise<void>((resolve) => http.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(http.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((resolve) => http.close(() => resolve())));

describe("server session images", () => {
  it.each([
    ["https://mail.test/Session/abc/MIME/INBOX-MM-1/1-2-B/x.png", true],
    ["http://mail.test/Session/abc/PRIVATE/pic.png", true],
    ["https://mail.test/public/Session.png", false],
    ["cid:x@y", false],
    ["data:image/png;base64,AAAA", false],
  ])("%s is a session address: %s", (src, expected) => {
    expect(isSessionUrl(src)).toBe(expected);
  });

  it("embeds what can be fetched and empties the address of what cannot", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const ok = `${base}/Session/s1/MIME/INBOX-MM-1/4-2-B/pic.png`;
    const gone = `${base}/Session/s1/MIME/INBOX-MM-1/4-3-B/gone.png`;
    const html =
      `<p><img alt="a" src="${ok}"><img src='${gone}' width="2">` +
      `<img src="https://cdn.test/logo.png"><img src="${ok}"></p>`;
    const out = await convertHttpImagesToBase64(html);
    const data = `data:image/png;base64,${PNG.toString("base64")}`;
    expect(out).toBe(
      `<p><img alt="a" src="${data}"><img width="2">` +
        `<img src="https://cdn.test/logo.png"><img src="${data}"></p>`,
    );
    expect(out).not.toContain("/Session/");
    expect(console.warn).toHaveBeenCalledTimes(1);
  });
});

describe("pasted images", () => {
  it("turns data images into cid references, keeps the reference of a failed upload", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(Date, "now").mockReturnValue(1000);
    const { html, images } = await processInlineImages(
      "<img src=\"data:image/png;base64,AAA=\"><img src='data:image/jpeg;base64,BBB='>" +
        '<img src="data:image/gif;base64,CCC="><img src="data:text/plain;base64,DDD=">' +
        '<img data-src="data:image/png;base64,EEE=">',
    );
    expect(html).toBe(
      "<img src=\"cid:inline-image-1000-1@norva\"><img src='cid:inline-image-1000-2@norva'>" +
        '<img src="cid:inline-image-1000-3@norva"><img src="data:text/plain;base64,DDD=">' +
        '<img data-src="data:image/png;base64,EEE=">',
    );
    expect(images).toEqual([
      {
        contentId: "inline-image-1000-1@norva",
        data: "AAA=",
        mimeType: "image/png",
        uploadId: "u-1@norva",
      },
      {
        contentId: "inline-image-1000-3@norva",
        data: "CCC=",
        mimeType: "image/gif",
        uploadId: "u-3@norva",
      },
    ]);
  });
});
