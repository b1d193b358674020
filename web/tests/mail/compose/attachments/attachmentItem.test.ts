import "fake-indexeddb/auto";
import { mount } from "@vue/test-utils";
import { describe, expect, it, vi } from "vitest";
import { loadAllTranslations } from "../../../../src/app/i18n";
import AttachmentItem from "../../../../src/mail/compose/attachments/AttachmentItem.vue";
import { formatSize, shortenName } from "../../../../src/mail/compose/attachments/chipLabels";
import { clipboardItems } from "../../../../src/mail/compose/attachments";
import type { ComposerAttachment } from "../../../../src/mail/compose/registry";

loadAllTranslations();

describe("the attachment chip's texts", () => {
  it.each([
    ["Quarterly financial statement 2025.docx", 24, "Quarterly financia….docx"],
    ["short.docx", 24, "short.docx"],
    ["exactly-twenty-four-.txt", 24, "exactly-twenty-four-.txt"],
    ["a-very-long-name-with-a-long-extension.archive7", 24, "a-very-long-name-with-a…"],
    ["no extension at all in this long name", 24, "no extension at all in …"],
    ["x.abcdef-and-more-text-here-1234", 10, "x.abcdef-…"],
    ["abcd.tar.gzipped", 12, "abcd.tar.gz…"],
    ["abcdefghijkl.pdf", 9, "abcd….pdf"],
    ["abcdefghijkl.docx", 9, "abcdefgh…"],
  ])("shortens %j to %i characters as %j", (name, limit, shown) => {
    expect(shortenName(name, limit)).toBe(shown);
    expect(shown.length).toBeLessThanOrEqual(limit);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [1024 ** 3 - 1, "1024.0 MB"],
    [1024 ** 3, "1.00 GB"],
    [5.5 * 1024 ** 3, "5.50 GB"],
  ])("writes %i bytes as %j", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

const buttonsOf = (attachment: ComposerAttachment, props: Record<string, unknown> = {}) => {
  const wrapper = mount(AttachmentItem, { props: { attachment, ...props } });
  return wrapper.findAll("button").map((b) =>
    b
      .classes()
      .find((c) => c.startsWith("chip-"))!
      .slice("chip-".length),
  );
};

const file = new File(["x"], "x.docx");

describe("the attachment chip's buttons", () => {
  it.each<[string, ComposerAttachment, Record<string, unknown>, string[]]>([
    ["a local file", { name: "a.txt", size: 1, type: "", file }, {}, ["open", "remove"]],
    [
      "a local office file",
      { name: "a.docx", size: 1, type: "", file },
      {},
      ["open", "collabora", "remove"],
    ],
    [
      "a local file, read-only",
      { name: "a.docx", size: 1, type: "", file },
      { readonly: true },
      ["open"],
    ],
    [
      "a staged entry",
      { name: "a.bin", size: 1, type: "", stagedKey: "clip_1_0" },
      {},
      ["open", "copy", "remove"],
    ],
    [
      "a stored file",
      { name: "a.pdf", size: 1, type: "", serverPath: "/a.pdf" },
      {},
      ["open", "copy", "remove"],
    ],
    [
      "a message part",
      { name: "a.csv", size: 1, type: "", mailbox: "INBOX", uid: "2", partId: "02" },
      {},
      ["open", "collabora", "copy", "remove"],
    ],
    [
      "a whole message",
      {
        name: "m.eml",
        size: 1,
        type: "message/rfc822",
        mailbox: "INBOX",
        uid: "2",
        isCompleteMessage: true,
      },
      { readonly: true },
      ["open", "copy"],
    ],
    [
      "an uploading file",
      { name: "a.txt", size: 1, type: "", file, uploadProgress: 40 },
      {},
      ["remove"],
    ],
    [
      "a preview without a source",
      { name: "a.png", size: 1, type: "", url: "blob:x" },
      { showPreview: true },
      ["preview", "download", "remove"],
    ],
    [
      "no preview unless asked",
      { name: "a.png", size: 1, type: "", url: "blob:x" },
      {},
      ["download", "remove"],
    ],
    [
      "no preview of a type that has none",
      { name: "a.exe", size: 1, type: "" },
      { showPreview: true },
      ["remove"],
    ],
    [
      "no preview with a source",
      { name: "a.png", size: 1, type: "", file },
      { showPreview: true },
      ["open", "remove"],
    ],
  ])("%s", (_what, attachment, props, buttons) => {
    expect(buttonsOf(attachment, props)).toEqual(buttons);
  });

  it("shows the upload's progress, or the error instead of the size", () => {
    const uploading = mount(AttachmentItem, {
      props: { attachment: { name: "a.txt", size: 2048, type: "", file, uploadProgress: 40 } },
    });
    expect(uploading.find(".attachment-progress").text()).toBe("Uploading... 40%");
    expect(uploading.find(".attachment-size").exists()).toBe(false);
    const failed = mount(AttachmentItem, {
      props: { attachment: { name: "a.txt", size: 2048, type: "", error: "Upload failed: 500 x" } },
    });
    expect(failed.find(".attachment-error").text()).toBe("Upload failed: 500 x");
    expect(failed.find(".attachment-size").exists()).toBe(false);
  });

  it("emits its events with the entry and copies on right click", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const attachment: ComposerAttachment = {
      name: "a.pdf",
      size: 1,
      type: "",
      serverPath: "/a.pdf",
    };
    const wrapper = mount(AttachmentItem, { props: { attachment, compact: true } });
    await wrapper.find(".chip-open").trigger("click");
    await wrapper.find(".chip-remove").trigger("click");
    expect(wrapper.emitted("open")).toEqual([[attachment]]);
    expect(wrapper.emitted("remove")).toEqual([[attachment]]);
    await wrapper.trigger("contextmenu");
    expect(clipboardItems.value.map((i) => i.serverPath)).toEqual(["/a.pdf"]);
  });
});
